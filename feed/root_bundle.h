// A trusted root as the build compiles it into kelvara, and the lookup by
// subject that chain building uses.
//
// The bundle is parsed once, at build time (feed/pem_bundle.h, run by
// tools/root_bundle_prep.cc); the program then carries the surviving
// certificates as DER together with their DER subject names, sorted by subject,
// and parses a certificate only when a chain asks for its subject (see
// feed/trust_store.h). All functions here are thread-safe.
#ifndef KELVARA_FEED_ROOT_BUNDLE_H_
#define KELVARA_FEED_ROOT_BUNDLE_H_

#include <span>
#include <string_view>

namespace kelvara {

// A view of a root whose bytes live elsewhere (static storage for the built-in
// roots).
struct TrustedRoot {
  std::string_view subject;
  std::string_view der;
};

// The roots in `roots` (sorted by subject) whose subject is `subject`: all of
// them, in order.
std::span<const TrustedRoot> FindRootsBySubject(
    std::span<const TrustedRoot> roots, std::string_view subject);

}  // namespace kelvara

#endif  // KELVARA_FEED_ROOT_BUNDLE_H_
