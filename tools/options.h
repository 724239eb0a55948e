// A small command-line option reader: "--name value" pairs, flags and positional arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skald::tools {

class Options {
 public:
  explicit Options(std::vector<std::string> args) : args_(std::move(args)), used_(args_.size()) {}

  bool Flag(const std::string& name);
  std::string Value(const std::string& name, const std::string& fallback);
  std::vector<std::string> Values(const std::string& name);
  // Every occurrence of `name` with the `count` words after it.
  std::vector<std::vector<std::string>> Groups(const std::string& name, size_t count);
  // False with error() set when the value is present but not a number.
  bool Int(const std::string& name, int64_t* out);
  bool Double(const std::string& name, double* out);
  // Arguments not consumed by the calls above, in order.
  std::vector<std::string> Positional();
  // False with error() set when an unknown "--option" is left over.
  bool Finish();
  const std::string& error() const { return error_; }

 private:
  int Find(const std::string& name);
  std::vector<std::string> args_;
  std::vector<bool> used_;
  std::string error_;
};

}  // namespace skald::tools
