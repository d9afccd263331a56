// Fuzzes the build-time root loader, ParseRootBundle, on arbitrary PEM text.
// Whatever the text, the loader ends and returns certificates that are:
// - each exactly one X.509 certificate, with the subject it claims;
// - distinct, and sorted by subject, then by encoding;
// - found again by their subject through ViewRoots and FindRootsBySubject;
// - loaded again, unchanged, from a bundle written afresh from them.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/pem_bundle.h"
#include "fuzz/fuzz_check.h"

namespace kelvara {
namespace {

// The DER subject of `der` when it is exactly one certificate, else "".
std::string SubjectOf(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* const begin = p;
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) {
    return {};
  }
  std::string subject;
  if (static_cast<std::size_t>(p - begin) == der.size()) {
    unsigned char* name = nullptr;
    const int len = i2d_X509_NAME(X509_get_subject_name(cert), &name);
    if (len > 0) {
      subject.assign(reinterpret_cast<const char*>(name),
                     static_cast<std::size_t>(len));
    }
    OPENSSL_free(name);
  }
  X509_free(cert);
  return subject;
}

// A bundle of `roots` in PEM form, 64 base64 digits a line.
std::string WriteBundle(const std::vector<RootCertificate>& roots) {
  std::string pem;
  for (const RootCertificate& root : roots) {
    std::string base64(4 * ((root.der.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(root.der.data()),
                        static_cast<int>(root.der.size()));
    base64.resize(static_cast<std::size_t>(n));
    pem += "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) {
      pem.append(base64, i, 64).push_back('\n');
    }
    pem += "-----END CERTIFICATE-----\n";
  }
  return pem;
}

}  // namespace
}  // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kelvara;
  const std::string_view pem(reinterpret_cast<const char*>(data), size);
  const std::vector<RootCertificate> roots = ParseRootBundle(pem);

  for (std::size_t i = 0; i < roots.size(); ++i) {
    FUZZ_CHECK(!roots[i].subject.empty());
    FUZZ_CHECK(SubjectOf(roots[i].der) == roots[i].subject);
    if (i > 0) {
      const RootCertificate& a = roots[i - 1];
      const RootCertificate& b = roots[i];
      FUZZ_CHECK(a.subject < b.subject ||
                 (a.subject == b.subject && a.der < b.der));
    }
  }

  const std::vector<TrustedRoot> views = ViewRoots(roots);
  FUZZ_CHECK(views.size() == roots.size());
  for (const RootCertificate& root : roots) {
    bool found = false;
    for (const TrustedRoot& view : FindRootsBySubject(views, root.subject)) {
      FUZZ_CHECK(view.subject == root.subject);
      found = found || view.der == root.der;
    }
    FUZZ_CHECK(found);
  }
  FUZZ_CHECK(FindRootsBySubject(views, "").empty());

  if (!roots.empty()) {
    FUZZ_CHECK(ParseRootBundle(WriteBundle(roots)) == roots);
  }
  return 0;
}
