// The `skald` program: dispatches to its subcommands.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/command.h"

namespace skald::tools {

// Built on first use: RegisterCommand objects in other source files run before main in an order
// the language leaves open, so a plain global might not exist yet when one of them adds its
// command.
static std::vector<Command>& registry() {
  static std::vector<Command> commands;
  return commands;
}

RegisterCommand::RegisterCommand(const char* name, const char* summary, CommandMain main) {
  registry().push_back({name, summary, main});
}

const std::vector<Command>& Commands() {
  auto& c = registry();
  // Sorted in place on each call, so the listing does not depend on that order.
  std::sort(c.begin(), c.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return c;
}

static void Usage(FILE* out) {
  std::fprintf(out, "usage: skald <command> [options]\n\ncommands:\n");
  for (const auto& c : Commands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'skald <command> --help' describes a command.\n");
}

}  // namespace skald::tools

int main(int argc, char** argv) {
  using namespace skald::tools;
  // Help asked for goes to stdout with 0; a missing command is an error, on stderr with 2.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : Commands()) {
    if (std::strcmp(c.name, argv[1]) == 0)
      return c.main(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "skald: unknown command '%s'\n\n", argv[1]);
  Usage(stderr);
  return 2;
}
