/*
 * Compares what ClosingSequences returns for a text with the exact bytes that end the style and
 * the link still in force after it. Style (SGR) and hyperlink (OSC 8) are followed apart, and each
 * has its own ending; an empty result means that the text leaves nothing open.
 */
#include "table/cell_state.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

const std::string kRed = "\x1b[31m";
const std::string kConceal = "\x1b[8m";
const std::string kReset = "\x1b[0m";
const std::string kShortReset = "\x1b[m";
const std::string kLinkTo = "\x1b]8;;https://x.test/\x1b\\";
const std::string kLinkClose = "\x1b]8;;\x1b\\";
// The style's reset comes before the link's end. Results are compared as bytes, so the other order
// fails "both left open".
const std::string kBoth = kReset + kLinkClose;

TEST(ClosingSequences, EndsTheStyleAndTheLinkThatATextLeavesInForce) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The last sequence of each kind decides: red then reset wants nothing, reset then red wants
  // kReset. Only a bare reset ends a style, so "\x1b[39m" after red still leaves one to end.
  const Case cases[] = {
      {"no escape at all", "美元 USD", ""},
      {"conceal left on", "USD" + kConceal, kReset},
      {"colour closed inside", kRed + "x" + kReset, ""},
      {"closed by the short reset", kRed + "x" + kShortReset, ""},
      {"colour after a reset", kReset + kRed + "x", kReset},
      {"a reset with more parameters counts as a style", "\x1b[0;31mx", kReset},
      {"default colour is still a style", kRed + "x\x1b[39m", kReset},
      {"colon parameters", "\x1b[38:2::1:2:3mx", kReset},
      {"link left open", kLinkTo + "美元", kLinkClose},
      {"link closed inside", kLinkTo + "x" + kLinkClose, ""},
      {"link with an id, ended by BEL", "\x1b]8;id=7;https://x\ax", kLinkClose},
      {"link end with an id", kLinkTo + "x\x1b]8;id=7;\a", ""},
      {"link without its second semicolon", "\x1b]8;\ax", kLinkClose},
      {"a second link replaces the first", kLinkTo + "a" + kLinkTo + "b",
       kLinkClose},
      {"both left open", kRed + kLinkTo + "x", kBoth},
      {"both, style closed", kRed + kLinkTo + "x" + kReset, kLinkClose},
      {"both, link closed", kRed + kLinkTo + "x" + kLinkClose, kReset},
      // What is not SGR or OSC 8 sets no state that the cell keeps.
      {"private marker: not SGR", "\x1b[>4mx", ""},
      {"intermediate byte: not SGR", "\x1b[1 mx", ""},
      {"another command", "\x1b]0;title\ax", ""},
      {"OSC 80 is not OSC 8", "\x1b]80;;x\ax", ""},
      {"a sequence that never ends", "x\x1b[31", ""},
      {"a lone ESC", "\x1b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClosingSequences(c.text), c.want);
  }
}

}  // namespace
}  // namespace kelvara
