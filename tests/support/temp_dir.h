// ScopedTempDir: a fresh directory under $TMPDIR (or /tmp), removed with its
// contents when the object goes away. Not thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_TEMP_DIR_H_
#define KELVARA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace kelvara::testing {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes `contents` to path()/`name` and returns the file's path.
  std::string WriteFile(const std::string& name,
                        const std::string& contents) const;

 private:
  std::string path_;
};

// The whole contents of `path`, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TEMP_DIR_H_
