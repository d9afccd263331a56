// fetch_probe: one rate request as the program makes it, in a process of its
// own, so tests can show what the environment does (and does not do) to a fresh
// process.
//
// Usage: fetch_probe ROOTS.pem API_HOST
// Prints the reply body on standard output and exits 0, or prints the error on
// standard error and exits 1. Bounds: 5 s to connect, 10 s in all.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/https_transport.h"
#include "app/rate_request.h"
#include "app/root_bundle.h"

int main(int argc, char** argv) {
  kelvara::InitHttpsLibraries();
  if (argc != 3) {
    std::cerr << "usage: fetch_probe ROOTS.pem API_HOST\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream pem;
  pem << in.rdbuf();
  const std::vector<kelvara::RootCertificate> roots =
      kelvara::ParseRootBundle(pem.str());
  const std::vector<kelvara::TrustedRoot> views = kelvara::ViewRoots(roots);
  kelvara::FeedConfig config{argv[2], "https://www.example.test", {views, {}}};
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
