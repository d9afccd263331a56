#include "feed/error_token.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

TEST(ErrorTokenTest, KeepsAShortTokenWhole) {
  EXPECT_EQ(ErrorToken(""), "");
  EXPECT_EQ(ErrorToken(std::string(256, '7')), std::string(256, '7'));
}

TEST(ErrorTokenTest, CutsALongTokenWithAMarkAndItsLength) {
  EXPECT_EQ(ErrorToken(std::string(257, '7')),
            std::string(256, '7') + "... (257 bytes)");
  EXPECT_EQ(ErrorToken(std::string(1048576, '1')),
            std::string(256, '1') + "... (1048576 bytes)");
}

TEST(ErrorTokenTest, NeverSplitsAUtf8Sequence) {
  // 255 ASCII bytes, then U+4E2D (E4 B8 AD) across the cut at 256.
  const std::string split = std::string(255, 'a') + "\xE4\xB8\xAD" + "tail";
  EXPECT_EQ(ErrorToken(split), std::string(255, 'a') + "... (262 bytes)");
  // 253 ASCII bytes, then the same sequence ending right at the cut.
  const std::string whole = std::string(253, 'a') + "\xE4\xB8\xAD" + "tail";
  EXPECT_EQ(ErrorToken(whole),
            std::string(253, 'a') + "\xE4\xB8\xAD... (260 bytes)");
  // Continuation bytes with no lead byte: cut at the bound.
  const std::string stray = std::string(250, 'a') + std::string(10, '\x80');
  EXPECT_EQ(ErrorToken(stray),
            std::string(250, 'a') + std::string(6, '\x80') + "... (260 bytes)");
}

}  // namespace
}  // namespace kelvara
