/*
 * Checks how environment variables decide the width mode and whether a locale counts as CJK. Both
 * functions take the environment as an argument, so the rows pass small sets of variables and
 * leave the process's own alone. In WidthModeFor the locale matters only when neither the override
 * nor the terminal has settled the answer. The last test covers the process-wide mode, which a
 * scope object replaces and puts back.
 */
#include "table/width_mode.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(WidthModeFor, FollowsOverrideThenTerminalThenLocale) {
  struct Case {
    const char* name;
    Environment env;
    bool ambiguous_wide;
    bool narrow_box_drawing;
  };
  const char* kOverride = kEastAsianOverrideVariable;
  // With a CJK locale, ambiguous characters are wide unless the terminal is recognised:
  // xterm-256color makes them narrow, xterm-mono does not. An override that is on beats the
  // terminal, which then decides only narrowBoxDrawing: Yes alone gives true and false, on with
  // xterm-256color gives true and true. A value that means neither on nor off, such as 2 or a 1
  // after a blank, leaves the decision to the other rules.
  const Case cases[] = {
      {"empty environment", {}, false, false},
      {"CJK locale, xterm",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "xterm-256color"}},
       false,
       false},
      {"CJK locale, linux console",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "linux"}},
       true,
       false},
      {"CJK locale, vt100",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "vt100"}},
       true,
       false},
      {"CJK locale, no TERM", {{"LANG", "zh_CN.UTF-8"}}, true, false},
      {"CJK locale, empty TERM",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", ""}},
       true,
       false},
      {"CJK locale, xterm-mono",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "xterm-mono"}},
       true,
       false},
      {"CJK locale, screen",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "screen.linux"}},
       false,
       false},
      {"CJK locale, tmux",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "tmux-256color"}},
       false,
       false},
      {"CJK locale, TERM named whole",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "Rio"}},
       false,
       false},
      {"CJK locale, TERM name not whole",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM", "rio2"}},
       true,
       false},
      {"CJK locale, VTE",
       {{"LANG", "zh_CN.UTF-8"}, {"VTE_VERSION", "x"}},
       false,
       false},
      {"CJK locale, WSL",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM_PROGRAM_WSL", "1"}},
       false,
       false},
      {"CJK locale, Alacritty log",
       {{"LANG", "zh_CN.UTF-8"}, {"ALACRITTY_LOG", "/t"}},
       false,
       false},
      {"CJK locale, iTerm",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM_PROGRAM", "iTerm.app"}},
       false,
       false},
      {"CJK locale, unknown program",
       {{"LANG", "zh_CN.UTF-8"}, {"TERM_PROGRAM", "Apple_Terminal"}},
       true,
       false},
      {"override Yes", {{kOverride, "Yes"}}, true, false},
      {"override on, xterm",
       {{kOverride, "on"}, {"TERM", "xterm-256color"}},
       true,
       true},
      {"override TRUE, kitty",
       {{kOverride, "TRUE"}, {"TERM_PROGRAM", "kitty"}},
       true,
       true},
      {"override 0, CJK locale",
       {{kOverride, "0"}, {"LANG", "ja_JP.UTF-8"}},
       false,
       false},
      {"override off, CJK locale",
       {{kOverride, "off"}, {"LANG", "ja_JP"}},
       false,
       false},
      {"blank then 1 is no override",
       {{kOverride, " 1"}, {"LANG", "ko_KR"}},
       true,
       false},
      {"blank then 1, plain locale",
       {{kOverride, " 1"}, {"LANG", "en_US.UTF-8"}},
       false,
       false},
      {"2 is no override",
       {{kOverride, "2"}, {"LANG", "en_US.UTF-8"}},
       false,
       false},
      {"empty override",
       {{kOverride, ""}, {"LANG", "zh_TW.Big5"}},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WidthMode mode = WidthModeFor(c.env);
    EXPECT_EQ(mode.ambiguousWide, c.ambiguous_wide);
    EXPECT_EQ(mode.narrowBoxDrawing, c.narrow_box_drawing);
  }
}

TEST(IsCjkLocale, TakesTheFirstSetVariableAndTestsLanguageAndRegion) {
  struct Case {
    const char* name;
    Environment env;
    bool want;
  };
  // The first variable set to something decides alone, so LC_ALL with en_US.UTF-8 hides a Chinese
  // LANG. The value is cut at a dot or an at sign before its parts are tested. The language
  // matches by prefix, so kok_IN passes through ko, while a region must match a whole part, though
  // not necessarily the second: sr_RS_TW passes through TW and en_CNX fails.
  const Case cases[] = {
      {"nothing set", {}, false},
      {"LC_ALL empty, LC_CTYPE Korean",
       {{"LC_ALL", ""}, {"LC_CTYPE", "ko_KR.UTF-8"}},
       true},
      {"LC_ALL wins over LANG",
       {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
       false},
      {"LANG C", {{"LANG", "C"}}, false},
      {"LANG POSIX", {{"LANG", "POSIX"}}, false},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
      {"Singapore English", {{"LANG", "en_SG.UTF-8"}}, true},
      {"Hong Kong English", {{"LANG", "en_HK"}}, true},
      {"US English", {{"LANG", "en_US.UTF-8"}}, false},
      {"prefix kok", {{"LANG", "kok_IN"}}, true},
      {"upper case", {{"LANG", "ZH_cn"}}, true},
      {"language name", {{"LANG", "Japanese"}}, true},
      {"region after the code set is cut", {{"LANG", "en_US.zh_CN"}}, false},
      {"region after the modifier is cut", {{"LANG", "en_US@x_CN"}}, false},
      {"third part", {{"LANG", "sr_RS_TW"}}, true},
      {"region must be whole", {{"LANG", "en_CNX"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsCjkLocale(c.env), c.want);
  }
}

TEST(ScopedWidthModeForTesting, RestoresThePreviousMode) {
  // Whatever mode the process has now is the baseline, so the test holds in any environment.
  const WidthMode before = CurrentWidthMode();
  {
    ScopedWidthModeForTesting scope({true, true});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(CurrentWidthMode(), (WidthMode{true, true}));
  }
  EXPECT_EQ(CurrentWidthMode(), before);
}

}  // namespace
}  // namespace kelvara
