/*
 * Tests the removal of certain variables from an environment block, done in place on an array of
 * NAME=value pointers that ends in null. Each test passes its entries through one helper and
 * compares what is left, order included.
 */
#include "app/library_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara {
namespace {

// Takes the entries by value because envp points into these strings: they must be writable and
// stay put until the survivors have been copied out.
std::vector<std::string> Removed(std::vector<std::string> entries) {
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  RemoveLibraryVariables(envp.data());
  std::vector<std::string> kept;
  for (char** entry = envp.data(); *entry != nullptr; ++entry) {
    kept.emplace_back(*entry);
  }
  return kept;
}

TEST(RemoveLibraryVariables,
     RemovesTheLibrariesVariablesAndKeepsTheRestInOrder) {
  EXPECT_EQ(
      Removed({"OPENSSL_ia32cap=:0x10000", "PATH=/usr/bin", "OPENSSL_armcap=",
               "SSLKEYLOGFILE=/tmp/keys", "LOCALDOMAIN=example.com",
               "OPENSSL_CONF=/etc/ssl/other.cnf", "HOSTALIASES=/tmp/aliases",
               "TZ=UTC", "SSL_CERT_FILE=/tmp/roots.pem"}),
      (std::vector<std::string>{"PATH=/usr/bin", "LOCALDOMAIN=example.com",
                                "TZ=UTC"}));
}

TEST(RemoveLibraryVariables, MatchesWholeNamesOnly) {
  const std::vector<std::string> kept = {
      "OPENSSL_ia32capX=1", "OPENSSL_ia32ca=1", "openssl_ia32cap=1",
      "OPENSSL_ia32cap",  // no value: no variable that getenv finds
      "XSSLKEYLOGFILE=1",   "=OPENSSL_CONF"};
  EXPECT_EQ(Removed(kept), kept);
}

TEST(RemoveLibraryVariables, RemovesEveryCopyAndTakesAnEmptyEnvironment) {
  // The copies are adjacent, so a loop that closed the gap and then stepped on would miss the
  // second.
  EXPECT_EQ(Removed({"OPENSSL_ia32cap=1", "OPENSSL_ia32cap=2"}),
            std::vector<std::string>{});
  EXPECT_EQ(Removed({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvara
