// Temporary folders and fixture files for tests.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace skald::testing {

// Gives each test its own folder and removes it again, with helpers to write and read fixture
// files and to locate files in the source and build trees. mkdtemp both chooses the name and
// creates the folder, replacing the X's in place, so parallel tests do not collide. If that fails,
// the test is marked failed and path_ stays empty.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skald-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = made;
}

TempDir::~TempDir() {
  // Errors go into `ec` because an exception leaving a destructor would end the process.
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner back write access first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A fatal assertion cannot be used in a function that returns a value, so a missing file records
  // a failure and reading yields "".
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string SourcePath(const std::string& relative) {
  return (std::filesystem::path(SKALD_SOURCE_DIR) / relative).string();
}

std::string BinaryPath(const std::string& relative) {
  return (std::filesystem::path(SKALD_BINARY_DIR) / relative).string();
}

}  // namespace skald::testing
