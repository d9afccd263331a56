// ScopedTempDir: a fresh, empty directory under the system's temporary
// directory, removed with everything in it when the object goes away. For tests
// whose answer depends on files (markers, ".editorconfig"), which must never
// run in the checkout or the build tree. Not thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
#define KELVARA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvara::testing {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // Absolute path of the directory.
  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to the file `relative` inside the directory, creating its
  // parent directories. Returns the file's path.
  std::filesystem::path WriteFile(const std::filesystem::path& relative,
                                  std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// The whole contents of `path`, or an empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
