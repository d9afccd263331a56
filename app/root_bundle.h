// The trusted roots: parsing a PEM bundle into distinct certificates, and the
// roots that the build compiled into kelvara.
//
// A bundle is parsed once, at build time, by tools/root_bundle_prep.cc; the
// program then carries the surviving certificates as DER together with their
// DER subject names, sorted by subject, and parses a certificate only when a
// chain asks for its subject (see app/trust_store.h). All functions here are
// thread-safe.
#ifndef KELVARA_APP_ROOT_BUNDLE_H_
#define KELVARA_APP_ROOT_BUNDLE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// One trusted root: its DER encoding and the DER encoding of its subject name.
struct RootCertificate {
  std::string subject;
  std::string der;

  bool operator==(const RootCertificate&) const = default;
};

// A view of a root whose bytes live elsewhere (static storage for the built-in
// roots).
struct TrustedRoot {
  std::string_view subject;
  std::string_view der;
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

// The roots of KELVARA_ROOT_BUNDLE, as prepared at build time: sorted by
// subject, distinct. Defined in the generated root_bundle.gen.cc; costs nothing
// at start-up.
std::span<const TrustedRoot> BuiltInRoots();

// The roots in `roots` (sorted by subject) whose subject is `subject`: all of
// them, in order.
std::span<const TrustedRoot> FindRootsBySubject(
    std::span<const TrustedRoot> roots, std::string_view subject);

}  // namespace kelvara

#endif  // KELVARA_APP_ROOT_BUNDLE_H_
