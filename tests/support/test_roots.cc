/*
 * Reads PEM roots from disk on the first request for a path and hands out spans into a cache that
 * is never emptied.
 */
#include "tests/support/test_roots.h"

#include <map>
#include <mutex>
#include <vector>

#include "feed/pem_bundle.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace kelvara::testing {
namespace {

struct LoadedRoots {
  std::vector<RootCertificate> roots;
  std::vector<TrustedRoot> views;
};

}  // namespace

std::span<const TrustedRoot> RootsFromFile(const std::string& path) {
  static std::mutex mutex;
  // Map nodes never move, so the views stay valid as other paths are added.
  static std::map<std::string, LoadedRoots> loaded;
  // Held through the parse, so a second thread asking for the same path waits for the filled
  // entry.
  const std::lock_guard<std::mutex> lock(mutex);
  auto [it, inserted] = loaded.try_emplace(path);
  if (inserted) {
    it->second.roots = ParseRootBundle(ReadFile(path));
    // The views are taken only after the roots are in the map node, where they stay.
    it->second.views = ViewRoots(it->second.roots);
  }
  return it->second.views;
}

std::span<const TrustedRoot> TestCaRoots() {
  return RootsFromFile(TestPkiFile("ca.pem"));
}

}  // namespace kelvara::testing
