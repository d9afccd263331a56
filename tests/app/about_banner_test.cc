/*
 * Compares the whole author banner with one literal, which pins the wording, the line order, both
 * dashed rules and the final newline, with the three passed values in their places.
 */
#include "app/about_banner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelvara {
namespace {

TEST(AuthorInformation, WritesExactlyTheSixBannerLines) {
  std::ostringstream out;
  AuthorInformation(out,
                    {"https://site.example.com/k", "12345", "me@example.com"});
  EXPECT_EQ(out.str(),
            "welcome to our website https://site.example.com/k\n"
            "----------------------------------------\n"
            "软件名称：Kelvara\n"
            "腾讯扣扣：12345\n"
            "电子邮箱：me@example.com\n"
            "----------------------------------------\n");
}

}  // namespace
}  // namespace kelvara
