// `skald pack`: the resource preparation tools of the pack tool (scramble bundles, gzip files
// and texts, copy a folder tree or a channel's resource folder).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/options.h"
#include "util/pack_transform.h"
#include "util/safe_file.h"

namespace skald::tools {
namespace {

// Runs one resource subcommand on files or folders. PackMain reads the options, checks the number
// of operands and hands the work to PackTool, going through Transcode for the two single-file
// conversions. The outcome comes back as an exit code: Usage gives 2 and repeats the help for a
// wrong command line, while Failed gives 1 with just the message for work that went wrong.
constexpr const char* kHelp = R"(usage: skald pack <subcommand> ...

  scramble DIR            apply the pack transform in place to every *.assetbundle under DIR
                          (running it twice undoes it)
  compress IN OUT         write the gzip of IN's bytes to OUT (the system's gzip reads it)
  decompress IN OUT       write the bytes of the gzip file IN to OUT; damaged, truncated or
                          oversized data is refused
  compress-texts DIR      replace every file under DIR by the Base64 text of its gzip
  copy SRC DST [--overwrite] [--channel NAME]
                          copy the folder tree SRC into DST; with --channel only the files a
                          channel's resource folder needs (*.assetbundle, *.mp4, files ending
                          in NAME, package_name.bytes, assetbundls_size.bytes)

Every rewritten or copied file is written to a temporary name, flushed and renamed.
Exits 0 on success, 1 with one message on failure, 2 on bad arguments.
)";

int Usage(const std::string& message) {
  std::fprintf(stderr, "skald pack: %s\n\n%s", message.c_str(), kHelp);
  return 2;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "skald pack: %s\n", message.c_str());
  return 1;
}

// A view of the string's bytes without a copy, so the string must outlive it, as data does in
// Transcode.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Builds the whole result in memory before writing, so a failed read or refused gzip data leaves
// the output file as it was. Decompress can refuse its input and returns an optional; Compress has
// no failure path here.
int Transcode(const std::string& in, const std::string& out, bool compress) {
  std::string error;
  auto data = files::ReadAll(in, &error);
  // ReadAll can fail without a message, which is reported as a file that does not exist.
  if (!data) return Failed("cannot read " + in + (error.empty() ? ": no such file" : ": " + error));
  std::vector<uint8_t> result;
  if (compress) {
    result = PackTool::Compress(Bytes(*data));
  } else {
    auto plain = PackTool::Decompress(Bytes(*data), &error);
    if (!plain) return Failed(in + ": " + error);
    result = std::move(*plain);
  }
  if (!files::AtomicWrite(
          out, std::string_view(reinterpret_cast<const char*>(result.data()), result.size()),
          &error)) {
    return Failed("cannot write " + out + ": " + error);
  }
  return 0;
}

int PackMain(const std::vector<std::string>& args) {
  Options opts(args);
  // Help is answered before the other checks, so --help wins over a wrong command line. No
  // arguments at all prints the same text but exits 2.
  if (opts.Flag("--help") || args.empty()) {
    std::printf("%s", kHelp);
    return args.empty() ? 2 : 0;
  }
  const bool overwrite = opts.Flag("--overwrite");
  const auto channels = opts.Values("--channel");
  std::vector<std::string> pos = opts.Positional();
  if (!opts.Finish()) return Usage(opts.error());
  const std::string sub = pos.empty() ? "" : pos[0];
  // pos[0] is the subcommand, so n operands make n + 1 words: compress IN OUT is three words and
  // passes need(2).
  auto need = [&](size_t n) { return pos.size() == n + 1; };
  std::string error;
  // These options are refused rather than ignored, and before the subcommand name is checked, so
  // an unknown one with --overwrite gets this message.
  if (sub != "copy" && (overwrite || !channels.empty())) {
    return Usage("--overwrite and --channel belong to 'copy'");
  }
  if (sub == "scramble") {
    if (!need(1)) return Usage("scramble takes one folder");
    return PackTool::EncryptAllFiles(pos[1], &error) ? 0 : Failed(error);
  }
  if (sub == "compress" || sub == "decompress") {
    if (!need(2)) return Usage(sub + " takes an input and an output file");
    return Transcode(pos[1], pos[2], sub == "compress");
  }
  if (sub == "compress-texts") {
    if (!need(1)) return Usage("compress-texts takes one folder");
    return PackTool::CompressAllFiles(pos[1], &error) ? 0 : Failed(error);
  }
  if (sub == "copy") {
    if (!need(2)) return Usage("copy takes a source and a destination folder");
    // A repeated --channel is allowed, and the last name is used.
    bool ok = channels.empty() ? PackTool::CopyDirectory(pos[1], pos[2], overwrite, &error)
                               : PackTool::CopyAssetBundleDirectory(pos[1], pos[2], overwrite,
                                                                    channels.back(), &error);
    return ok ? 0 : Failed(error);
  }
  return Usage(sub.empty() ? "no subcommand given" : "unknown subcommand '" + sub + "'");
}

// PackMain is private to this file, so this registration is its way into the program.
RegisterCommand reg("pack", "scramble, compress and copy resource folders", PackMain);

}  // namespace
}  // namespace skald::tools
