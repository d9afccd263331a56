// Reading a PEM bundle into distinct root certificates: the build-time half of
// the trusted roots. tools/root_bundle_prep.cc runs it once per build to write
// the program's built-in roots; tests and the fuzz target use it too. The
// program itself never parses PEM (see feed/root_bundle.h). Thread-safe.
#ifndef KELVARA_FEED_PEM_BUNDLE_H_
#define KELVARA_FEED_PEM_BUNDLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "feed/root_bundle.h"

namespace kelvara {

// One trusted root: its DER encoding and the DER encoding of its subject name.
struct RootCertificate {
  std::string subject;
  std::string der;

  bool operator==(const RootCertificate&) const = default;
};

// Scans `pem` for PEM blocks from start to end; text outside blocks is ignored.
// Skips a block whose type is not CERTIFICATE, that carries PEM headers, whose
// body is not valid base64, or whose bytes are not exactly one X.509
// certificate. Keeps the first of several certificates with the same encoded
// bytes. Returns the survivors sorted by subject, then by encoding; never fails
// (an empty result is a valid result).
std::vector<RootCertificate> ParseRootBundle(std::string_view pem);

// Views of `roots`, in the same order. REQUIRES: `roots` outlives the result.
std::vector<TrustedRoot> ViewRoots(const std::vector<RootCertificate>& roots);

}  // namespace kelvara

#endif  // KELVARA_FEED_PEM_BUNDLE_H_
