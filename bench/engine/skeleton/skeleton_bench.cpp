// Building a skeleton's mesh from its pose against copying the same vertices.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/ratio.h"
#include "engine/skeleton/skeleton.h"

namespace skald::engine {
namespace {

// 40 bones in a chain, one region slot each, on one page.
std::shared_ptr<SkeletonData> Chain(std::shared_ptr<Atlas>* atlas_out) {
  auto page = std::make_shared<Texture>("p.png", 256, 256);
  // The loader lambda ignores the name it is given and returns the one page, holding a reference
  // of its own.
  auto atlas = Atlas::Parse(
      R"({"pages": [{"name": "p.png", "regions": [{"name": "r", "x": 0, "y": 0, "width": 16, "height": 16}]}]})",
      [page](const std::string&) { return page; }, Shader::Find("Sinew/Skeleton"), nullptr);
  // b0 is written here without a parent because it is the root; the loop starts at 1 so that each
  // later bone can name the one before it.
  std::string bones = R"({"name": "b0"})", slots, atts;
  for (int i = 1; i < 40; ++i)
    bones += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(i - 1) +
             "\", \"x\": 4, \"rotation\": 3}";
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    // The comma goes before all entries but the first, which keeps the JSON list valid. Slot s5,
    // for example, sits on bone b5 and shows attachment a.
    slots += std::string(i ? "," : "") + "{\"name\": \"s" + n + "\", \"bone\": \"b" + n +
             "\", \"attachment\": \"a\"}";
    // All 40 attachments point at region r, so the slots draw from the same texture area.
    atts += std::string(i ? "," : "") + "\"s" + n + "\": {\"a\": {\"path\": \"r\"}}";
  }
  std::string json = "{\"bones\": [" + bones + "], \"slots\": [" + slots +
                     "], \"skins\": [{\"name\": \"default\", \"attachments\": {" + atts + "}}]}";
  *atlas_out = atlas;
  return SkeletonData::Parse(json, *atlas, nullptr);
}

void BM_SkeletonMeshBuild(benchmark::State& state) {
  std::shared_ptr<Atlas> atlas;
  auto data = Chain(&atlas);
  Skeleton sk(data);
  Mesh mesh, copy;
  std::vector<std::shared_ptr<Material>> materials;
  // Built once before measuring, so the baseline has a full mesh to copy even if it runs first.
  BuildSkeletonMesh(sk, 0.01f, mesh, materials);
  bench::MeasureRatio(
      state,
      [&] {
        copy.CopyFrom(mesh);
        benchmark::DoNotOptimize(copy.vertices.data());
      },
      [&] {
        // The order matters: local poses are reset, world transforms are derived from them, and
        // the mesh is built from those. Starting from the setup pose gives the same work in each
        // run, and leaves the baseline the same vertices to copy.
        sk.SetBonesToSetupPose();
        sk.UpdateWorldTransform();
        BuildSkeletonMesh(sk, 0.01f, mesh, materials);
        benchmark::DoNotOptimize(mesh.vertices.data());
      });
  state.counters["vertices"] = double(mesh.vertices.size());
}
BENCHMARK(BM_SkeletonMeshBuild);

}  // namespace
}  // namespace skald::engine

BENCHMARK_MAIN();
