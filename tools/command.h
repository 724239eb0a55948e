// Subcommands of the `skald` program. Each file defines one command and registers it here.
#pragma once

#include <string>
#include <vector>

namespace skald::tools {

using CommandMain = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;
  CommandMain main;
};

// Registers a command at static initialisation; the tool's sources link into the program
// directly, so every registration runs.
struct RegisterCommand {
  RegisterCommand(const char* name, const char* summary, CommandMain main);
};

const std::vector<Command>& Commands();

}  // namespace skald::tools
