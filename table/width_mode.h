// The width mode: whether East Asian Ambiguous characters count two columns,
// and whether box drawing then stays narrow.
//
// WidthModeFor() is a pure function of an environment snapshot.
// ChooseWidthMode() applies it once to the process's own environment, as the
// process starts; CurrentWidthMode() is what every measurement reads. All three
// are thread-safe.
#ifndef KELVARA_TABLE_WIDTH_MODE_H_
#define KELVARA_TABLE_WIDTH_MODE_H_

#include "table/environment.h"

namespace kelvara {

// The environment variable that overrides East Asian mode: "1", "on", "true",
// "yes" turn it on; "0", "off", "false", "no" turn it off; case is ignored,
// blanks are not.
inline constexpr char kEastAsianOverrideVariable[] = "KELVARA_EAST_ASIAN_WIDTH";

struct WidthMode {
  // East Asian mode: code points of East_Asian_Width A count two columns.
  bool ambiguousWide = false;
  // Only with ambiguousWide on a modern terminal: U+2500..U+257F count one
  // column.
  bool narrowBoxDrawing = false;

  friend bool operator==(const WidthMode&, const WidthMode&) = default;
};

// The width mode that `env` asks for.
WidthMode WidthModeFor(const Environment& env);

// Whether the locale of `env` (LC_ALL, LC_CTYPE, LANG) is Chinese, Japanese or
// Korean.
bool IsCjkLocale(const Environment& env);

// Fixes the process-wide width mode from the process's environment. Only the
// first call has an effect; call it as the process starts, before any text is
// measured (until then the mode is off).
void ChooseWidthMode();

// The process-wide width mode.
WidthMode CurrentWidthMode();

// For tests only: sets the process-wide width mode for the life of the object
// and restores the previous one afterwards. Not for concurrent use with other
// such scopes.
class ScopedWidthModeForTesting {
 public:
  explicit ScopedWidthModeForTesting(WidthMode mode);
  ~ScopedWidthModeForTesting();
  ScopedWidthModeForTesting(const ScopedWidthModeForTesting&) = delete;
  ScopedWidthModeForTesting& operator=(const ScopedWidthModeForTesting&) =
      delete;

 private:
  WidthMode previous_;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_WIDTH_MODE_H_
