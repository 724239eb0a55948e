// `skald map import`: an octile benchmark ".map" into a grid file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/options.h"
#include "util/safe_file.h"
#include "world/grid_file.h"

namespace skald::tools {
namespace {

// Converts one octile benchmark map into a grid file: the input is read whole, converted in memory
// and then written in one go, so a map that fails to read or convert never touches the output
// path.
int Fail(const std::string& message) {
  std::fprintf(stderr, "skald map import: %s\n", message.c_str());
  return 1;
}

}  // namespace

int MapImportMain(const std::vector<std::string>& args) {
  Options opts(args);
  const std::string out = opts.Value("-o", "");
  std::vector<std::string> pos = opts.Positional();
  if (!opts.Finish()) return Fail(opts.error());
  if (pos.size() != 1 || out.empty()) return Fail("expected FILE.map -o OUT.bytes");
  std::string error;
  std::optional<std::string> text = files::ReadAll(pos[0], &error);
  if (!text) return Fail("cannot read '" + pos[0] + "'" + (error.empty() ? "" : ": " + error));
  std::optional<std::string> grid = ImportOctileMap(*text, &error);
  if (!grid) return Fail(pos[0] + ": " + error);
  if (!files::AtomicWrite(out, *grid, &error)) return Fail("cannot write '" + out + "': " + error);
  // The grid starts with its width and then its height, two bytes each, low byte first: bytes 44
  // and 1 give 44 + 256 = 300. The casts keep bytes from 128 up from turning negative where char
  // is signed.
  const int w =
      static_cast<unsigned char>((*grid)[0]) | (static_cast<unsigned char>((*grid)[1]) << 8);
  const int h =
      static_cast<unsigned char>((*grid)[2]) | (static_cast<unsigned char>((*grid)[3]) << 8);
  std::printf("imported %s: %d x %d cells into %s\n", pos[0].c_str(), w, h, out.c_str());
  return 0;
}

}  // namespace skald::tools
