// The redirect policy's pure parts: which scheme is refused before any
// request, and the host a certificate must name.
#include "feed/redirect_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvara {
namespace {

TEST(RedirectPolicy, RefusesEverySchemeButHttps) {
  struct Case {
    const char* url;
    bool other;
  };
  const std::vector<Case> cases = {
      {"https://localhost/x", false},    {"HTTPS://localhost/x", false},
      {"http://localhost/x", true},      {"ftp://localhost/x", true},
      {"x-unknown://localhost/x", true}, {"file:///etc/hostname", true},
      {"no URL at all", false},  // left for libcurl: "malformed URL"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasOtherScheme(c.url), c.other) << c.url;
  }
}

TEST(RedirectPolicy, NamesTheHostACertificateMustHold) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"https://localhost:8443/exchanges/ns/getLatest", "localhost"},
      {"https://papi.example.com/", "papi.example.com"},
      {"https://papi.example.com./", "papi.example.com"},
      {"https://127.0.0.1:1/", "127.0.0.1"},
      {"https://[::1]:443/", "::1"},
      {"https://user@rates.example:1/", "rates.example"},
      {"https://[", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
  }
}

}  // namespace
}  // namespace kelvara
