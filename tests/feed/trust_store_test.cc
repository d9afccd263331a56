#include "feed/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace kelvara {
namespace {

using testing::ReadFile;
using testing::RootsFromFile;
using testing::TestCaRoots;
using testing::TestPkiFile;

// The 32-bit ARM build must count seconds past 2038-01-19 like every other.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits wide");

// Seconds since the epoch of a UTC date, computed without the C library.
constexpr std::time_t Utc(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (static_cast<std::time_t>(era) * 146097 + doe - 719468) * 86400;
}
static_assert(Utc(1970, 1, 1) == 0);
static_assert(Utc(2038, 1, 19) == 2147472000);

// Verifies the test PKI's certificate `leaf_file` through `store` at the
// instant `at`. Returns the verification result.
int VerifyAt(X509_STORE* store, const std::string& leaf_file, std::time_t at) {
  const std::string pem = ReadFile(TestPkiFile(leaf_file));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(store, nullptr);
  EXPECT_NE(leaf, nullptr);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  EXPECT_EQ(X509_STORE_CTX_init(ctx, store, leaf, nullptr), 1);
  X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx), at);
  const int verified = X509_verify_cert(ctx);
  const int result = verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_free(leaf);
  return result;
}

// Verifies the test PKI's future.pem, valid from 2039 to 2041 only, through a
// store of the program's kind that trusts future_ca.pem (valid until 2053).
int VerifyFutureLeafAt(std::time_t at) {
  TrustStore store(RootsFromFile(TestPkiFile("future_ca.pem")));
  return VerifyAt(store.get(), "future.pem", at);
}

TEST(TrustStore, VerifiesAtInstantsPast2038) {
  struct Case {
    const char* name;
    std::time_t at;
    int want;
  };
  const Case cases[] = {
      {"2040, inside the leaf's validity", Utc(2040, 6, 1), X509_V_OK},
      {"2038, after the 32-bit end, before the leaf's start", Utc(2038, 6, 1),
       X509_V_ERR_CERT_NOT_YET_VALID},
      {"2042, after the leaf's end", Utc(2042, 6, 1),
       X509_V_ERR_CERT_HAS_EXPIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyFutureLeafAt(c.at), c.want)
        << X509_verify_cert_error_string(VerifyFutureLeafAt(c.at));
  }
}

// OpenSSL may hold the store after its owner is gone (a TLS context keeps a
// reference). The lookup runs only when a chain first asks for its issuer, so
// here it runs after the owner's destructor, and must still find the root.
TEST(TrustStore, WorksAfterItsOwnerIsGone) {
  X509_STORE* kept = nullptr;
  {
    TrustStore owner(TestCaRoots());
    ASSERT_NE(owner.get(), nullptr);
    ASSERT_EQ(X509_STORE_up_ref(owner.get()), 1);
    kept = owner.get();
    TrustStore moved_to(std::move(owner));
    EXPECT_EQ(moved_to.get(), kept);
  }
  // Whatever the owners freed is likely handed out again here; fill it.
  std::vector<std::unique_ptr<std::array<unsigned char, 16>>> reuse;
  for (int i = 0; i < 64; ++i) {
    reuse.push_back(std::make_unique<std::array<unsigned char, 16>>());
    reuse.back()->fill(0);
  }
  EXPECT_EQ(VerifyAt(kept, "server.pem", std::time(nullptr)), X509_V_OK);
  X509_STORE_free(kept);
}

}  // namespace
}  // namespace kelvara
