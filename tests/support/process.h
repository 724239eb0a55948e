// Running programs from tests: a shell command line, or the built `skald` program.
#pragma once

#include <string>

namespace skald::testing {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the program did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

CommandResult RunShell(const std::string& command);
// Runs the built `skald` with `args` (a shell-quoted argument text).
CommandResult RunSkald(const std::string& args);

}  // namespace skald::testing
