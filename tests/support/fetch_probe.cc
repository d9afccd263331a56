// fetch_probe: one rate request as the program makes it, in a process of its
// own, so tests can show what the environment does (and does not do) to a fresh
// process, and what the process's limits do to the fetch.
//
// Usage: fetch_probe ROOTS.pem API_HOST [NOFILE]
// With NOFILE, the limit on open descriptors is lowered to it once the roots
// are read, for the request alone. Prints the reply body on standard output and
// exits 0, or prints the error on standard error and exits 1. Bounds: 5 s to
// connect, 10 s in all.
#include <sys/resource.h>

#include <iostream>
#include <string>

#include "feed/https_transport.h"
#include "feed/rate_feed.h"
#include "tests/support/test_roots.h"

int main(int argc, char** argv) {
  kelvara::InitHttpsLibraries();
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: fetch_probe ROOTS.pem API_HOST [NOFILE]\n";
    return 2;
  }
  kelvara::FeedConfig config{argv[2],
                             "https://www.example.test",
                             {kelvara::testing::RootsFromFile(argv[1]), {}}};
  config.transport.bounds.connect = std::chrono::seconds(5);
  config.transport.bounds.total = std::chrono::seconds(10);
  rlimit before{};
  getrlimit(RLIMIT_NOFILE, &before);
  if (argc == 4) {
    // The soft limit only, so that it can be given back after the fetch: a
    // leak checker that runs at exit needs descriptors of its own.
    const rlimit limit = {std::stoul(argv[3]), before.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      std::cerr << "cannot lower RLIMIT_NOFILE\n";
      return 2;
    }
  }
  const kelvara::Result<std::string> body = kelvara::FetchLatestBody(config);
  setrlimit(RLIMIT_NOFILE, &before);
  if (!body.ok()) {
    std::cerr << body.error().text << "\n";
    return 1;
  }
  std::cout << body.value();
  return 0;
}
