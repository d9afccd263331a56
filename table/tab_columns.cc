#include "table/tab_columns.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "unicode/ascii.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxEditorConfigLine = std::size_t{64} * 1024;

// Names whose presence in the working directory marks a source project, where
// tabs are taken to be 4 columns wide: manifests and lock files of common build
// systems and package managers.
constexpr std::string_view kProjectMarkerNames[] = {
    "package.json",   "package-lock.json", "yarn.lock",
    "pom.xml",        "build.gradle",      "build.gradle.kts",
    "Cargo.toml",     "Cargo.lock",        "go.mod",
    "go.sum",         "CMakeLists.txt",    "Makefile",
    "pyproject.toml", "requirements.txt",  "Gemfile",
};

// Source-file extensions that mark a source project too (names "*" + extension
// in the working directory), and that make an ".editorconfig" section header
// match when it contains one of them. ".c" is left out on purpose: as a
// substring it would make sections for .cpp, .cs, .css or .conf files match as
// well.
constexpr std::string_view kSourceFileExtensions[] = {
    ".go", ".java", ".js", ".py", ".rs", ".ts",
};

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsMatchingSection(std::string_view header) {
  if (header == "*") {
    return true;
  }
  for (std::string_view extension : kSourceFileExtensions) {
    if (header.find(extension) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The first kMaxEditorConfigBytes of the regular file ".editorconfig" in the
// directory `dir`, or nothing when it cannot be opened or read, or is no
// regular file. A FIFO, a device or a socket could block a read or never end,
// so they count as unreadable; the descriptor is non-blocking so that opening
// a FIFO returns at once.
std::optional<std::string> ReadEditorConfig(int dir) {
  const int fd = ::openat(dir, ".editorconfig",
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::string> contents;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    contents.emplace();
    while (contents && contents->size() < kMaxEditorConfigBytes) {
      char buffer[16384];
      const std::size_t want =
          std::min(sizeof buffer, kMaxEditorConfigBytes - contents->size());
      const ssize_t got = ::read(fd, buffer, want);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        contents.reset();
      } else if (got == 0) {
        break;
      } else {
        contents->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  ::close(fd);
  return contents;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the directory `name` relative to `dir` to walk through, not to read.
int OpenDirectory(int dir, const char* name) {
  return ::openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::optional<int> EnvironmentTabWidth(const Environment& env) {
  for (const char* name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    if (const auto columns = ParseTabWidth(env.Get(name))) {
      return columns;
    }
  }
  return std::nullopt;
}

// The first tab width that the ".editorconfig" files of `cwd` and the
// directories above it give. The walk holds one directory at a time and opens
// its parent through "..", so a working directory thousands of levels deep
// costs one descriptor and no path, and is walked whole: a path that long
// could not even be opened.
std::optional<int> EditorConfigsTabWidth(const fs::path& cwd) {
  struct stat root {};
  if (::stat("/", &root) != 0) {
    return std::nullopt;
  }
  int dir = OpenDirectory(AT_FDCWD, cwd.c_str());
  std::optional<int> columns;
  struct stat here {};
  while (dir >= 0 && !columns && ::fstat(dir, &here) == 0 &&
         !SameFile(here, root)) {
    if (const std::optional<std::string> contents = ReadEditorConfig(dir)) {
      columns = EditorConfigTabWidth(*contents);
    }
    const int parent = OpenDirectory(dir, "..");
    ::close(dir);
    dir = parent;
    struct stat above {};
    if (dir >= 0 && ::fstat(dir, &above) == 0 && SameFile(above, here)) {
      break;  // the top of a chroot, whose ".." is itself
    }
  }
  if (dir >= 0) {
    ::close(dir);
  }
  return columns;
}

bool HasProjectMarker(const fs::path& cwd) {
  for (std::string_view name : kProjectMarkerNames) {
    std::error_code error;
    if (fs::exists(cwd / name, error)) {
      return true;  // follows symbolic links
    }
  }
  std::error_code error;
  fs::directory_iterator it(cwd, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Like a shell's "*", the pattern does not match names that begin with a
    // dot.
    if (name.empty() || name[0] == '.') {
      continue;
    }
    for (std::string_view extension : kSourceFileExtensions) {
      if (std::string_view(name).ends_with(extension)) {
        return true;
      }
    }
  }
  return false;
}

// The process-wide tab width. Worked out once; then read under the reader lock,
// which the test hook takes as a writer.
std::once_flag g_once;
std::shared_mutex g_mutex;
int g_columns = 8;
int g_testing_columns = 0;  // 0: no test override

}  // namespace

std::optional<int> ParseTabWidth(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') {
      return std::nullopt;
    }
    // Saturates above the maximum, so that no value is too large to represent.
    if (value <= kMaxTabColumns) {
      value = value * 10 + (ch - '0');
    }
  }
  if (negative || value == 0) {
    return std::nullopt;
  }
  return value > kMaxTabColumns ? kMaxTabColumns : value;
}

std::optional<int> EditorConfigTabWidth(std::string_view contents) {
  std::optional<int> fallback;
  bool in_matching_section = false;
  while (!contents.empty()) {
    const std::size_t feed = contents.find('\n');
    const std::string_view line = contents.substr(0, feed);
    contents.remove_prefix(feed == std::string_view::npos ? contents.size()
                                                          : feed + 1);
    if (line.size() > kMaxEditorConfigLine) {
      return fallback;
    }
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') {
      continue;
    }
    if (trimmed.front() == '[' && trimmed.back() == ']' &&
        trimmed.size() >= 2) {
      in_matching_section =
          IsMatchingSection(trimmed.substr(1, trimmed.size() - 2));
      continue;
    }
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    const std::string_view key = Trim(trimmed.substr(0, eq));
    const std::string_view value = Trim(trimmed.substr(eq + 1));
    if (key != "tab_width" && key != "indent_size") {
      continue;
    }
    if (key == "indent_size" && value == "tab") {
      continue;
    }
    const std::optional<int> columns = ParseTabWidth(value);
    if (!columns) {
      continue;
    }
    if (in_matching_section) {
      return columns;
    }
    if (!fallback) {
      fallback = columns;
    }
  }
  return fallback;
}

int TabColumnsFor(const Environment& env, const std::optional<fs::path>& cwd) {
  if (const auto columns = EnvironmentTabWidth(env)) {
    return *columns;
  }
  if (cwd) {
    if (const auto columns = EditorConfigsTabWidth(*cwd)) {
      return *columns;
    }
    if (HasProjectMarker(*cwd)) {
      return 4;
    }
  }
  if (AsciiLowercase(env.Get("TERM")).find("vt52") != std::string::npos) {
    return 2;
  }
  return 8;
}

int TabColumns() {
  {
    std::shared_lock lock(g_mutex);
    if (g_testing_columns != 0) {
      return g_testing_columns;
    }
  }
  std::call_once(g_once, [] {
    // The working directory itself, not its path: a path may be too long to
    // open, or cost as much as the directory is deep to find.
    const int columns =
        TabColumnsFor(Environment::FromProcess(), fs::path("."));
    std::unique_lock lock(g_mutex);
    g_columns = columns;
  });
  std::shared_lock lock(g_mutex);
  return g_testing_columns != 0 ? g_testing_columns : g_columns;
}

ScopedTabColumnsForTesting::ScopedTabColumnsForTesting(int columns) {
  std::unique_lock lock(g_mutex);
  previous_ = g_testing_columns;
  g_testing_columns = columns;
}

ScopedTabColumnsForTesting::~ScopedTabColumnsForTesting() {
  std::unique_lock lock(g_mutex);
  g_testing_columns = previous_;
}

}  // namespace kelvara
