// fetch_probe: one rate request as the program makes it, in a process of its
// own, so tests can show what the environment does (and does not do) to a fresh
// process.
//
// Usage: fetch_probe ROOTS.pem API_HOST
// Prints the reply body on standard output and exits 0, or prints the error on
// standard error and exits 1. Bounds: 5 s to connect, 10 s in all.
#include <iostream>

#include "feed/https_transport.h"
#include "feed/rate_feed.h"
#include "tests/support/test_roots.h"

int main(int argc, char** argv) {
  kelvara::InitHttpsLibraries();
  if (argc != 3) {
    std::cerr << "usage: fetch_probe ROOTS.pem API_HOST\n";
    return 2;
  }
  kelvara::FeedConfig config{argv[2],
                             "https://www.example.test",
                             {kelvara::testing::RootsFromFile(argv[1]), {}}};
  config.transport.bounds.connect = std::chrono::seconds(5);
  config.transport.bounds.total = std::chrono::seconds(10);
  const kelvara::Result<std::string> body = kelvara::FetchLatestBody(config);
  if (!body.ok()) {
    std::cerr << body.error().text << "\n";
    return 1;
  }
  std::cout << body.value();
  return 0;
}
