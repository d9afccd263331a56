#include "feed/root_bundle.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/built_in_settings.h"
#include "feed/pem_bundle.h"
#include "feed/trust_store.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace kelvara {
namespace {

using testing::ReadFile;
using testing::TestCaRoots;
using testing::TestPkiFile;

// The one root of a PEM file that holds one certificate.
RootCertificate OnlyRoot(const std::string& pem) {
  std::vector<RootCertificate> roots = ParseRootBundle(pem);
  EXPECT_EQ(roots.size(), 1u);
  return roots.empty() ? RootCertificate{} : roots[0];
}

// The base64 lines of the first PEM block in `pem`.
std::string BodyOf(const std::string& pem) {
  const std::size_t start = pem.find('\n') + 1;
  return pem.substr(start, pem.find("-----END") - start);
}

// The DER encodings of the roots the store finds for `subject`, through its
// lookup.
std::vector<std::string> StoreLookup(const TrustStore& store,
                                     std::string_view subject) {
  const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
  X509_NAME* name =
      d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  EXPECT_EQ(X509_STORE_CTX_init(ctx, store.get(), nullptr, nullptr), 1);
  std::vector<std::string> found;
  STACK_OF(X509)* certs = X509_STORE_CTX_get1_certs(ctx, name);
  for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(sk_X509_value(certs, i), &der);
    found.emplace_back(reinterpret_cast<char*>(der),
                       static_cast<std::size_t>(len));
    OPENSSL_free(der);
  }
  sk_X509_pop_free(certs, X509_free);
  X509_STORE_CTX_free(ctx);
  X509_NAME_free(name);
  return found;
}

// The SHA-256 of the certificates' DER encodings, sorted bytewise and joined:
// a digest of the set, whatever the order of the blocks in the file.
std::string DigestOfSet(const std::vector<RootCertificate>& roots) {
  std::vector<std::string> ders;
  ders.reserve(roots.size());
  for (const RootCertificate& root : roots) {
    ders.push_back(root.der);
  }
  std::sort(ders.begin(), ders.end());
  std::string joined;
  for (const std::string& der : ders) {
    joined += der;
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(),
         digest);
  std::string hex;
  for (const unsigned char b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// data/roots.pem is Mozilla's root store as of 2025-11-04: a change to any of
// its certificates, or one more or fewer, has to change this test too.
TEST(RootBundle, TheCarriedRootsAreMozillasStoreOf20251104) {
  const std::string pem = ReadFile(KELVARA_CARRIED_ROOTS);
  ASSERT_FALSE(pem.empty()) << "cannot read " << KELVARA_CARRIED_ROOTS;
  EXPECT_NE(pem.find("as of: Tue Nov  4 04:12:02 2025 GMT\n"),
            std::string::npos);
  const std::vector<RootCertificate> roots = ParseRootBundle(pem);
  ASSERT_EQ(roots.size(), 148u);
  EXPECT_EQ(DigestOfSet(roots),
            "40a5f2db8afb9bd89511e4286f6914f4de5d318d2f1749294de000b5be9e1595");
}

TEST(RootBundle, KeepsAllOfTheCarriedRootsAndFindsEachBySubject) {
  const std::vector<RootCertificate> roots =
      ParseRootBundle(ReadFile(KELVARA_CARRIED_ROOTS));
  ASSERT_EQ(roots.size(), 148u);
  const std::vector<TrustedRoot> views = ViewRoots(roots);
  const TrustStore store(views);
  ASSERT_NE(store.get(), nullptr);
  for (const RootCertificate& root : roots) {
    bool found = false;
    for (const TrustedRoot& hit : FindRootsBySubject(views, root.subject)) {
      found = found || hit.der == root.der;
    }
    EXPECT_TRUE(found);
    const std::vector<std::string> in_store = StoreLookup(store, root.subject);
    EXPECT_NE(std::find(in_store.begin(), in_store.end(), root.der),
              in_store.end());
  }
}

TEST(RootBundle, BuiltInRootsAreTheConfiguredBundle) {
  const std::vector<RootCertificate> want =
      ParseRootBundle(ReadFile(KELVARA_BUILT_IN_ROOTS));
  const std::span<const TrustedRoot> built_in = BuiltInRoots();
  ASSERT_EQ(built_in.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(built_in[i].subject, want[i].subject);
    EXPECT_EQ(built_in[i].der, want[i].der);
  }
}

TEST(RootBundle, LoadsExactlyTheGoodDistinctCertificates) {
  const std::string ca = ReadFile(TestPkiFile("ca.pem"));
  const std::string other = ReadFile(TestPkiFile("other.pem"));
  const std::string server = ReadFile(TestPkiFile("server.pem"));
  const std::string expired = ReadFile(TestPkiFile("expired.pem"));
  ASSERT_FALSE(ca.empty());
  std::string corrupt_body = BodyOf(other);
  corrupt_body[10] = '*';
  std::string crlf;
  for (char c : expired) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const std::string bundle =
      "##\n## Bundle of test roots, with a comment\n##\n\n"
      "Kelvara Test Root CA\n====================\n" +
      ca + "\nA key is no certificate\n" + ReadFile(TestPkiFile("server.key")) +
      "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
      "AES-128-CBC,00\n\n" +
      BodyOf(server) + "-----END CERTIFICATE-----\n" +
      "-----BEGIN CERTIFICATE-----\n" + corrupt_body +
      "-----END CERTIFICATE-----\n" +
      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" +  // not
                                                                          // X.509
      "-----BEGIN CERTIFICATE-----\n" + BodyOf(other) +
      "=\n-----END CERTIFICATE-----\n" + "Duplicate\n" + ca + crlf +
      "-----BEGIN CERTIFICATE-----\n" + BodyOf(other);  // never ends
  std::vector<RootCertificate> want = {OnlyRoot(ca), OnlyRoot(expired)};
  std::sort(want.begin(), want.end(),
            [](const auto& a, const auto& b) { return a.subject < b.subject; });
  EXPECT_EQ(ParseRootBundle(bundle), want);
}

// Points one of OpenSSL's CA environment variables at `value` while it lives.
class ScopedCaVariable {
 public:
  ScopedCaVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name_, value.c_str(), 1);
  }
  ~ScopedCaVariable() { unsetenv(name_); }
  ScopedCaVariable(const ScopedCaVariable&) = delete;
  ScopedCaVariable& operator=(const ScopedCaVariable&) = delete;

 private:
  const char* name_;
};

// The file name of `root` in a hashed CA directory ("1a2b3c4d.0").
std::string HashedName(const RootCertificate& root) {
  const auto* p = reinterpret_cast<const unsigned char*>(root.der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(root.der.size()));
  EXPECT_NE(cert, nullptr);
  char name[32] = "";
  if (cert != nullptr) {
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  }
  X509_free(cert);
  return name;
}

// The store consults nothing but its roots. The CA file and directory that
// OpenSSL's defaults read (SSL_CERT_FILE, SSL_CERT_DIR) are made here, holding
// the untrusted CA and the carried roots, so the check never depends on what
// the machine's own bundle holds, or on its being there at all.
TEST(TrustStore, FindsNothingOutsideItsRoots) {
  const std::string untrusted_pem = ReadFile(TestPkiFile("untrusted_ca.pem"));
  const RootCertificate untrusted = OnlyRoot(untrusted_pem);
  const std::string carried_pem = ReadFile(KELVARA_CARRIED_ROOTS);
  const std::vector<RootCertificate> carried = ParseRootBundle(carried_pem);
  ASSERT_EQ(carried.size(), 148u);
  const testing::ScopedTempDir dir;
  const ScopedCaVariable file(
      "SSL_CERT_FILE",
      dir.WriteFile("bundle.pem", untrusted_pem + carried_pem).string());
  dir.WriteFile("certs/" + HashedName(untrusted), untrusted_pem);
  const ScopedCaVariable directory("SSL_CERT_DIR",
                                   (dir.path() / "certs").string());

  const TrustStore store(TestCaRoots());
  const std::vector<RootCertificate> roots =
      ParseRootBundle(ReadFile(TestPkiFile("ca.pem")));
  EXPECT_EQ(StoreLookup(store, roots.at(0).subject),
            std::vector<std::string>{roots[0].der});
  EXPECT_TRUE(StoreLookup(store, untrusted.subject).empty());
  for (const RootCertificate& root : carried) {
    EXPECT_TRUE(StoreLookup(store, root.subject).empty());
  }
}

}  // namespace
}  // namespace kelvara
