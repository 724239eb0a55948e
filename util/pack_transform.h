// The pack tool: the pack transform (the in-place byte scramble with which bundle files are
// stored; its own inverse, so packing and loading run the same operation), gzip compression of
// bytes and texts, and the folder tools that prepare a resource folder (util/pack_tool.cpp).
//
// The tools never throw: each failure is a false or empty result with `error` set to one
// sentence naming the file. Every file they rewrite or copy is written to a temporary name
// beside it, flushed and renamed, so an interrupted run leaves each file old or new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skald {

// Build constants shared with every tool that packs bundles.
struct Define {
  // The second key string of the pack transform.
  static const char oooo[6];
};

class PackTool {
 public:
  // XORs the bytes at offsets 1, 2, 4, 8, ... with the key characters taken in the order
  // xxxx[0], oooo[0], xxxx[1], oooo[1], ... and round again; every other byte is kept.
  // Works in place, allocates nothing, and returns what it was given.
  static std::vector<uint8_t>& SimpleEncrypt(std::vector<uint8_t>& bytes);
  static std::span<uint8_t> SimpleEncrypt(std::span<uint8_t> bytes);
  // For a buffer the caller holds some other way.
  static uint8_t* SimpleEncrypt(uint8_t* data, size_t length);

  // Applies the transform to every "*.assetbundle" file under `path`, at every depth.
  static bool EncryptAllFiles(const std::string& path, std::string* error = nullptr);

  // Decompressed data larger than this is refused (a small input can claim gigabytes).
  static constexpr size_t kMaxDecompressedBytes = size_t(1) << 30;
  // A gzip (RFC 1952) member holding `data`; the system's gzip reads it.
  static std::vector<uint8_t> Compress(std::span<const uint8_t> data);
  // The bytes of one or more gzip members; nullopt with `error` for input that is not gzip,
  // is truncated, fails its CRC or length check, carries trailing bytes, or would exceed
  // `max_bytes`.
  static std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> data,
                                                        std::string* error = nullptr,
                                                        size_t max_bytes = kMaxDecompressedBytes);
  // Base64 (with padding, no line breaks) of the gzip of the UTF-8 bytes of `str`.
  static std::string CompressString(std::string_view str);
  // The inverse; nullopt with `error` for text that is not Base64 of gzip.
  static std::optional<std::string> DecompressString(std::string_view str,
                                                     std::string* error = nullptr);
  // Replaces every file under `path` by the CompressString form of its bytes (a UTF-8 byte
  // order mark at its start is dropped first), written as UTF-8 text with a byte order mark.
  static bool CompressAllFiles(const std::string& path, std::string* error = nullptr);

  // Copies the folder tree at `SourcePath` into `DestinationPath` (created when missing); an
  // existing file is replaced only with `overwriteexisting`, otherwise it is an error. A missing
  // source copies nothing and succeeds. Any failure, at any depth, stops the copy and answers
  // false (what was copied before stays). A destination inside the source, and folder links
  // that lead back into a folder being copied, are refused.
  static bool CopyDirectory(const std::string& SourcePath, const std::string& DestinationPath,
                            bool overwriteexisting, std::string* error = nullptr);
  // The same, taking only the files a channel's resource folder needs: those whose path ends
  // with ".assetbundle", ".mp4", `channel` (when not empty), "package_name.bytes" or
  // "assetbundls_size.bytes".
  static bool CopyAssetBundleDirectory(const std::string& SourcePath,
                                       const std::string& DestinationPath, bool overwriteexisting,
                                       const std::string& channel, std::string* error = nullptr);

 private:
  // The first key string.
  static const char xxxx[6];
};

}  // namespace skald
