// Trusted roots for tests: a PEM file's roots, parsed the way the build parses
// the program's bundle, and the test PKI's CA. Thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_TEST_ROOTS_H_
#define KELVARA_TESTS_SUPPORT_TEST_ROOTS_H_

#include <span>
#include <string>

#include "feed/root_bundle.h"

namespace kelvara::testing {

// The roots of the PEM file at `path`, parsed once per path and kept for the
// life of the process. A missing file gives no roots.
std::span<const TrustedRoot> RootsFromFile(const std::string& path);

// The roots of the test PKI's ca.pem: the only root a loopback test server's
// certificates chain to.
std::span<const TrustedRoot> TestCaRoots();

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TEST_ROOTS_H_
