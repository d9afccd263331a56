// The tab width: how many columns a tab counts, from 1 to 32.
//
// TabColumnsFor() is a pure function of an environment snapshot and a working
// directory (it reads ".editorconfig" files and the directory's entries).
// TabColumns() applies it once, on first need, to the process's own environment
// and working directory, and then answers that value. All functions here are
// thread-safe.
#ifndef KELVARA_TABLE_TAB_COLUMNS_H_
#define KELVARA_TABLE_TAB_COLUMNS_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "table/environment.h"

namespace kelvara {

inline constexpr int kMaxTabColumns = 32;

// The most bytes read of one ".editorconfig" file; what the first this many
// bytes hold counts, as if the file ended there.
inline constexpr std::size_t kMaxEditorConfigBytes = std::size_t{1} << 20;

// Reads a tab width: an optional "+" or "-", then decimal digits only. Returns
// a value in 1..32 (larger values, however large, give 32), or nothing for
// anything else, 0 and negative values included.
std::optional<int> ParseTabWidth(std::string_view text);

// The tab width that the `contents` of one ".editorconfig" file give, if any:
// the first tab_width or indent_size of a section for "*" or for one of the
// source-file extensions of the project markers, else the first such value
// outside those sections. A line longer than 64 KiB ends the reading.
std::optional<int> EditorConfigTabWidth(std::string_view contents);

// The tab width for `env` and the working directory `cwd` (nothing when it
// cannot be determined): TABWIDTH, TS, VIM_TABSTOP; then ".editorconfig" files;
// then project markers in `cwd` (4): a build system's or package manager's
// manifest or lock file, or a name ending in a source-file extension; then a
// TERM containing "vt52" (2); else 8. The ".editorconfig" files are those of
// `cwd` and of each directory above it, nearest first, never the root
// directory's; the walk goes up through ".." from the directory itself, with
// one directory open at a time, so that neither its memory nor its reach
// depends on how long the directory's path is. Never fails or blocks: an
// ".editorconfig" that is no regular file (a FIFO, a device), or cannot be
// read, gives nothing and the next source is tried; only its first
// kMaxEditorConfigBytes are read.
int TabColumnsFor(const Environment& env,
                  const std::optional<std::filesystem::path>& cwd);

// The process-wide tab width, worked out by TabColumnsFor() on the first call
// from the environment and working directory of that moment, and fixed
// afterwards.
int TabColumns();

// For tests only: makes TabColumns() answer `columns` for the life of the
// object. Not for concurrent use with other such scopes.
class ScopedTabColumnsForTesting {
 public:
  explicit ScopedTabColumnsForTesting(int columns);
  ~ScopedTabColumnsForTesting();
  ScopedTabColumnsForTesting(const ScopedTabColumnsForTesting&) = delete;
  ScopedTabColumnsForTesting& operator=(const ScopedTabColumnsForTesting&) =
      delete;

 private:
  int previous_;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_TAB_COLUMNS_H_
