/*
 * Decides from environment variables whether ambiguous characters count as wide, and publishes the
 * answer for the process. The override variable is consulted first, then the terminal's identity,
 * then the locale. The result is packed into one atomic, which ChooseWidthMode() sets at most once
 * and CurrentWidthMode() unpacks. The testing scope writes the same atomic and puts the earlier
 * mode back.
 */
#include "table/width_mode.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "unicode/ascii.h"

namespace kelvara {
namespace {

// Terminals that draw East Asian Ambiguous characters in one column whatever
// the locale.
constexpr std::string_view kModernTerminalNames[] = {
    "vscode",
    "visual studio code",
    "iterm.app",
    "iterm2",
    "windows terminal",
    "windowsterminal",
    "alacritty",
    "kitty",
    "hyper",
    "tabby",
    "terminus",
    "fluentterminal",
    "warp",
    "ghostty",
    "rio",
    "jetbrains-jediterm",
    "xterm-kitty",
    "xterm-ghostty",
    "wezterm",
};

constexpr std::string_view kCjkLanguagePrefixes[] = {
    "zh",  "ja",  "ko",      "chi",      "zho",
    "jpn", "kor", "chinese", "japanese", "korean",
};

// Compared whole with each part after an underscore, so "en_HK" counts by its region although its
// language does not.
constexpr std::string_view kCjkRegions[] = {"cn", "tw", "hk", "mo",
                                            "jp", "kr", "kp", "sg"};

bool IsTerminalName(std::string_view lowered) {
  return std::find(std::begin(kModernTerminalNames),
                   std::end(kModernTerminalNames),
                   lowered) != std::end(kModernTerminalNames);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The process-wide mode, both flags in one atomic value so that a reader never
// sees half of a change: bit 0 ambiguousWide, bit 1 narrowBoxDrawing.
std::atomic<unsigned> g_mode{0};

unsigned Pack(WidthMode mode) {
  return (mode.ambiguousWide ? 1u : 0u) | (mode.narrowBoxDrawing ? 2u : 0u);
}

void SetMode(WidthMode mode) {
  g_mode.store(Pack(mode), std::memory_order_release);
}

// Whether `env` names a terminal that draws ambiguous characters narrow.
bool IsModernTerminal(const Environment& env) {
  const std::string_view program = env.Get("TERM_PROGRAM");
  if (!program.empty() && IsTerminalName(AsciiLowercase(program))) {
    return true;
  }
  // Only presence matters here: a value such as "0" counts as much as any other non-empty one.
  for (const char* name :
       {"TERM_PROGRAM_WSL", "VTE_VERSION", "ALACRITTY_LOG"}) {
    if (!env.Get(name).empty()) {
      return true;
    }
  }
  const std::string term = AsciiLowercase(env.Get("TERM"));
  if (term.empty()) {
    return false;
  }
  // TERM also matches by substring, so "xterm-256color" and "tmux-256color" pass without being
  // listed above.
  return IsTerminalName(term) ||
         (Contains(term, "xterm") && !Contains(term, "xterm-mono")) ||
         Contains(term, "screen") || Contains(term, "tmux");
}

}  // namespace

bool IsCjkLocale(const Environment& env) {
  std::string_view value;
  // The first non-empty variable decides alone: with LC_ALL=en_US, a LANG of zh_CN is not looked
  // at.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = env.Get(name);
    if (!value.empty()) {
      break;
    }
  }
  if (value.empty() || value == "C" || value == "POSIX") {
    return false;
  }
  // Drops the encoding and modifier, so "zh_TW.UTF-8" leaves "zh_TW". When the mark is absent,
  // find() gives npos and substr() keeps the whole value.
  value = value.substr(0, value.find('.'));
  value = value.substr(0, value.find('@'));
  const std::string locale = AsciiLowercase(value);
  for (std::string_view prefix : kCjkLanguagePrefixes) {
    if (locale.starts_with(prefix)) {
      return true;
    }
  }
  std::string_view rest = locale;
  std::size_t underscore = rest.find('_');
  while (underscore != std::string_view::npos) {
    // For "en_hk" this leaves "hk"; the next search finds no underscore, so the part is the whole
    // remainder and the loop ends after it.
    rest.remove_prefix(underscore + 1);
    underscore = rest.find('_');
    const std::string_view part = rest.substr(0, underscore);
    if (std::find(std::begin(kCjkRegions), std::end(kCjkRegions), part) !=
        std::end(kCjkRegions)) {
      return true;
    }
  }
  return false;
}

WidthMode WidthModeFor(const Environment& env) {
  WidthMode mode;
  const std::string override_value =
      AsciiLowercase(env.Get(kEastAsianOverrideVariable));
  // An unrecognised value, such as "2" or " on", matches neither list and leaves the choice to the
  // terminal and locale.
  if (override_value == "1" || override_value == "on" ||
      override_value == "true" || override_value == "yes") {
    mode.ambiguousWide = true;
  } else if (override_value == "0" || override_value == "off" ||
             override_value == "false" || override_value == "no" ||
             IsModernTerminal(env)) {
    mode.ambiguousWide = false;
  } else {
    mode.ambiguousWide = IsCjkLocale(env);
  }
  // Without the override a modern terminal has already turned ambiguousWide off, so this becomes
  // true only when the override forces wide mode on such a terminal.
  mode.narrowBoxDrawing = mode.ambiguousWide && IsModernTerminal(env);
  return mode;
}

void ChooseWidthMode() {
  static std::once_flag once;
  // Concurrent first callers wait here until the mode is stored, so each returns with it in place.
  std::call_once(once,
                 [] { SetMode(WidthModeFor(Environment::FromProcess())); });
}

WidthMode CurrentWidthMode() {
  const unsigned packed = g_mode.load(std::memory_order_acquire);
  return WidthMode{(packed & 1u) != 0, (packed & 2u) != 0};
}

ScopedWidthModeForTesting::ScopedWidthModeForTesting(WidthMode mode)
    : previous_(CurrentWidthMode()) {
  SetMode(mode);
}

ScopedWidthModeForTesting::~ScopedWidthModeForTesting() { SetMode(previous_); }

}  // namespace kelvara
