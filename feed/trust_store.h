// TrustStore: an OpenSSL certificate store that trusts exactly a given set of
// roots.
//
// The store starts empty and carries a lookup by subject name: when a chain
// asks for an issuer, the lookup parses every root with that subject and adds
// it to the store, so a run pays for the one or two roots it uses rather than
// for the whole bundle. Nothing else is ever consulted: no CA file, no CA
// directory, no environment variable. Not thread-safe.
#ifndef KELVARA_FEED_TRUST_STORE_H_
#define KELVARA_FEED_TRUST_STORE_H_

#include <openssl/x509.h>

#include <span>

#include "feed/root_bundle.h"

namespace kelvara {

class TrustStore {
 public:
  // A store trusting `roots`, which must be sorted by subject, as
  // FindRootsBySubject needs (the roots the build compiles in are, and so are
  // the views of what ParseRootBundle returns). The store
  // keeps its own copy of the list of views, so the X509_STORE works for as
  // long as anyone holds a reference to it. REQUIRES: the bytes `roots` views
  // outlive every reference to the X509_STORE. An allocation failure leaves
  // get() null; nothing is thrown.
  explicit TrustStore(std::span<const TrustedRoot> roots);
  ~TrustStore();

  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;
  TrustStore(TrustStore&& other) noexcept;
  TrustStore& operator=(TrustStore&& other) noexcept;

  // The store, of which this object holds one reference; null after a failed
  // construction. Hand it to OpenSSL with an added reference
  // (SSL_CTX_set1_cert_store): it then outlives this object safely, since
  // what its lookup reads belongs to the store itself.
  X509_STORE* get() const { return store_; }

 private:
  X509_STORE* store_ = nullptr;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_TRUST_STORE_H_
