#include "feed/trust_store.h"

#include <openssl/crypto.h>
#include <openssl/x509_vfy.h>

#include <new>
#include <string_view>
#include <utility>

namespace kelvara {
namespace {

// Adds every root whose subject is `name` to the lookup's store and hands back
// one of them. Returns 1 when a root was found, 0 otherwise (also for CRL
// requests: there are none).
int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
                 const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509) {
    return 0;
  }
  const auto* roots = static_cast<const std::span<const TrustedRoot>*>(
      X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (roots == nullptr || store == nullptr) {
    return 0;
  }

  unsigned char* encoded = nullptr;
  const int encoded_len = i2d_X509_NAME(name, &encoded);
  if (encoded_len <= 0) {
    return 0;
  }
  const std::span<const TrustedRoot> found = FindRootsBySubject(
      *roots, std::string_view(reinterpret_cast<const char*>(encoded),
                               static_cast<std::size_t>(encoded_len)));
  OPENSSL_free(encoded);

  int added = 0;
  for (const TrustedRoot& root : found) {
    const auto* p = reinterpret_cast<const unsigned char*>(root.der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(root.der.size()));
    if (cert == nullptr) {
      continue;
    }
    if (X509_STORE_add_cert(store, cert) == 1) {
      ++added;
    }
    X509_free(cert);  // the store holds its own reference
  }
  if (added == 0) {
    return 0;
  }

  // The caller treats `ret` as borrowed and takes its own reference, so hand it
  // the store's object without one.
  X509_OBJECT* in_store = X509_OBJECT_retrieve_by_subject(
      X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* cert = in_store == nullptr ? nullptr : X509_OBJECT_get0_X509(in_store);
  if (cert == nullptr || X509_OBJECT_set1_X509(ret, cert) != 1) {
    return 0;
  }
  X509_free(cert);
  return 1;
}

// The list of roots belongs to the lookup, and so to the store: it goes when
// the last reference to the store goes, whoever holds it.
void FreeRoots(X509_LOOKUP* lookup) {
  delete static_cast<const std::span<const TrustedRoot>*>(
      X509_LOOKUP_get_method_data(lookup));
}

// The lookup method lives for the whole process: stores of any lifetime may
// refer to it.
X509_LOOKUP_METHOD* TrustedRootsMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("kelvara trusted roots");
    if (m != nullptr &&
        (X509_LOOKUP_meth_set_get_by_subject(m, GetBySubject) != 1 ||
         X509_LOOKUP_meth_set_free(m, FreeRoots) != 1)) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

TrustStore::TrustStore(std::span<const TrustedRoot> roots) {
  X509_LOOKUP_METHOD* method = TrustedRootsMethod();
  if (method == nullptr) {
    return;
  }
  auto* copy = new (std::nothrow) std::span<const TrustedRoot>(roots);
  if (copy == nullptr) {
    return;
  }
  store_ = X509_STORE_new();
  X509_LOOKUP* lookup =
      store_ == nullptr ? nullptr : X509_STORE_add_lookup(store_, method);
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, copy) != 1) {
    delete copy;
    X509_STORE_free(store_);
    store_ = nullptr;
  }
  // From here on the lookup owns the copy (FreeRoots).
}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

TrustStore::TrustStore(TrustStore&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)) {}

TrustStore& TrustStore::operator=(TrustStore&& other) noexcept {
  if (this != &other) {
    X509_STORE_free(store_);
    store_ = std::exchange(other.store_, nullptr);
  }
  return *this;
}

}  // namespace kelvara
