// The tab width: how many columns a tab counts, from 1 to 32.
//
// TabColumnsFor() is a pure function of an environment snapshot and a working
// directory (it reads ".editorconfig" files and the directory's entries).
// TabColumns() applies it once, on first need, to the process's own environment
// and working directory, and then answers that value. All functions here are
// thread-safe.
#ifndef KELVARA_TABLE_TAB_COLUMNS_H_
#define KELVARA_TABLE_TAB_COLUMNS_H_

#include <filesystem>
#include <optional>
#include <string_view>

#include "table/environment.h"

namespace kelvara {

inline constexpr int kMaxTabColumns = 32;

// Reads a tab width: an optional "+" or "-", then decimal digits only. Returns
// a value in 1..32 (larger values, however large, give 32), or nothing for
// anything else, 0 and negative values included.
std::optional<int> ParseTabWidth(std::string_view text);

// The tab width for `env` and the working directory `cwd` (nothing when it
// cannot be determined): TABWIDTH, TS, VIM_TABSTOP; then a TERM containing
// "vt52" (2); else 8.
int TabColumnsFor(const Environment& env,
                  const std::optional<std::filesystem::path>& cwd);

// The process-wide tab width, worked out by TabColumnsFor() on the first call
// from the environment and working directory of that moment, and fixed
// afterwards.
int TabColumns();

// For tests only: makes TabColumns() answer `columns` for the life of the
// object, and clears the memo of text widths on entry and exit, since widths of
// texts with tabs change. Not for concurrent use with other such scopes.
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
