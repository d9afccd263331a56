/*
 * Gives a test a uniquely named directory tree on disk, fills it with files on request and deletes
 * it at the end.
 */
#include "tests/support/scoped_temp_dir.h"

#include <stdlib.h>  // mkdtemp (POSIX)

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kelvara::testing {

ScopedTempDir::ScopedTempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kelvara-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory from " +
                             pattern);
  }
  // Resolving symbolic links here lets paths built from this one compare equal to paths that other
  // code has resolved.
  path_ = std::filesystem::canonical(pattern);
}

ScopedTempDir::~ScopedTempDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScopedTempDir::WriteFile(
    const std::filesystem::path& relative, std::string_view content) const {
  std::filesystem::path file = path_ / relative;  // not const: moved out
  // For "a/b/c.txt" this makes a and a/b; directories that are already there are no error.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return file;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace kelvara::testing
