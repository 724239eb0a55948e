// `skald map route`: one route, or many from a file, as text or JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/map_tool.h"
#include "tools/options.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald::tools {
namespace {

// Runs a finder over a loaded grid and prints the answers, either for one query from the command
// line or for a file with one query a line. The command line is checked before the grid is loaded.
// A single answer is printed as text or, with --json, as JSON; answers from a file are JSON with
// or without the flag. File queries are parsed and answered one by one, so those before a bad line
// still get their answers.
int Fail(const std::string& message) {
  std::fprintf(stderr, "skald map route: %s\n", message.c_str());
  return 1;
}

// No route gives null for the cells, while a route without cells gives [], so a reader can tell
// them apart.
std::string Json(map::Finder f, const map::Answer& a) {
  std::string out = std::string("{\"finder\": \"") + map::FinderName(f) + "\", \"cells\": ";
  if (a.null) {
    out += "null";
  } else {
    out += "[";
    for (size_t i = 0; i < a.cells.size(); ++i) {
      out += (i ? ", [" : "[") + std::to_string(a.cells[i].first) + ", " +
             std::to_string(a.cells[i].second) + "]";
    }
    out += "]";
  }
  out +=
      ", \"cost\": " + std::to_string(a.cost) + ", \"passes\": " + std::to_string(a.passes) + "}";
  return out;
}

std::string Text(map::Finder f, const map::Answer& a) {
  std::string out = std::string("finder ") + map::FinderName(f) + "\n";
  if (a.null) {
    out += "cells null\n";
  } else {
    out += "cells " + std::to_string(a.cells.size()) + "\n";
    for (size_t i = 0; i < a.cells.size(); ++i) {
      // Ten cells a line: cell 0 gets no separator, cells 10, 20 and so on a line break, the
      // others a space.
      out += (i % 10 ? " " : (i ? "\n" : "")) + std::string("(") +
             std::to_string(a.cells[i].first) + ", " + std::to_string(a.cells[i].second) + ")";
    }
    if (!a.cells.empty()) out += "\n";
  }
  out += "cost " + std::to_string(a.cost) + "\npasses " + std::to_string(a.passes) + "\n";
  return out;
}

}  // namespace

int MapRouteMain(const std::vector<std::string>& args) {
  Options opts(args);
  const std::string finder_name = opts.Value("--finder", "astar");
  const std::string queries = opts.Value("--queries", "");
  const bool json = opts.Flag("--json");
  std::vector<std::string> pos = opts.Positional();
  if (!opts.Finish()) return Fail(opts.error());
  std::optional<map::Finder> finder = map::ParseFinder(finder_name);
  if (!finder) return Fail("--finder takes astar, bfs or bfs-ex, not '" + finder_name + "'");
  if (pos.empty()) return Fail("expected MAPFILE M0 N0 M1 N1 (see skald map --help)");
  if (!queries.empty() && pos.size() != 1) {
    return Fail("with --queries, give only MAPFILE");
  }
  map::Query one;
  std::string error;
  if (queries.empty() &&
      !map::ParseQuery(std::vector<std::string>(pos.begin() + 1, pos.end()), &one, &error)) {
    return Fail(error);
  }
  if (!map::LoadGrid(pos[0], &error)) return Fail(error);

  // Must outlive the Run calls below, as it gathers the map code's error lines only while it
  // exists.
  map::ErrorLines lines;
  if (queries.empty()) {
    const map::Answer a = map::Run(*finder, one);
    std::fputs((json ? Json(*finder, a) + "\n" : Text(*finder, a)).c_str(), stdout);
    return 0;
  }
  std::optional<std::string> text = files::ReadAll(queries, &error);
  if (!text) return Fail("cannot read '" + queries + "'" + (error.empty() ? "" : ": " + error));
  int line_no = 0;
  for (const std::string& raw : text::Split(*text, "\n")) {
    // Counted before blank and # lines are skipped, so the number in an error matches the line in
    // the file.
    ++line_no;
    std::string_view line = text::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> words;
    for (const std::string& w : text::Split(std::string(line), " ")) {
      for (const std::string& part : text::Split(w, "\t")) {
        // Empty pieces are dropped, so a run of spaces and tabs separates words like a single one.
        if (!part.empty()) words.push_back(part);
      }
    }
    map::Query q;
    if (!map::ParseQuery(words, &q, &error)) {
      // Pushes out the answers already buffered, so they come before the error message on stderr.
      std::fflush(stdout);
      return Fail(queries + " line " + std::to_string(line_no) + ": " + error);
    }
    std::fputs((Json(*finder, map::Run(*finder, q)) + "\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace skald::tools
