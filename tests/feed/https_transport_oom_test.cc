// The transport when an allocation fails: each allocation of a fetch is made
// to fail in turn, and every outcome must be the body or the out-of-memory
// error, never an exception. This executable replaces the global operator new
// for that, so it stands apart from the other tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "feed/https_transport.h"
#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace {

// Allocations on this thread that succeed before one fails; negative: none
// fails. Only the one allocation fails, so the error road itself may allocate.
thread_local long allocations_before_failure = -1;
// Whether that one allocation has failed.
thread_local bool allocation_failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_before_failure == 0) {
    allocations_before_failure = -1;
    allocation_failed = true;
    throw std::bad_alloc();
  }
  if (allocations_before_failure > 0) {
    --allocations_before_failure;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

// The other forms go through the one above, so that every allocation and
// release of the plain kind meets the same malloc and free.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}

namespace kelvara {
namespace {

using testing::TestCaRoots;
using testing::TlsTestServer;

TEST(HttpsTransportOutOfMemory, EndsEveryFailedAllocationAsTheOneError) {
  TlsTestServer server(
      {.scenario_json = R"({"routes": {"/start": {"status": 307, "headers": )"
                        R"([["Location", "/end"]]}, "/end": {"body": "rates",)"
                        R"( "repeat": 1000, "encoding": "gzip"}}})"});
  ASSERT_EQ(server.error(), "");
  const std::string url = "https://" + server.host() + "/start";
  const std::vector<HttpHeader> headers = {
      {"accept", "*/*"}, {"dnt", "1"}, {"Sec-Ch-Ua-Platform", "\"Windows\""}};
  std::string want_body;
  for (int i = 0; i < 1000; ++i) {
    want_body += "rates";
  }
  // The error names the request that failed: the first, or the redirect's.
  const std::string want_errors[] = {
      "Post \"" + url + "\": out of memory",
      "Post \"https://" + server.host() + "/end\": out of memory"};
  const TransportConfig config{
      TestCaRoots(),
      {.connect = std::chrono::seconds(5), .total = std::chrono::seconds(10)}};
  // Each round lets one more allocation succeed, until a fetch makes no more
  // allocations than that; the count is bounded all the same.
  bool finished = false;
  long round = 0;
  for (; round < 5000 && !finished; ++round) {
    allocations_before_failure = round;
    allocation_failed = false;
    HttpsTransport transport(config);
    Result<std::string> result = transport.Post(url, headers);
    finished = !allocation_failed;
    allocations_before_failure = -1;
    if (finished) {
      ASSERT_TRUE(result.ok()) << result.error().text;
      EXPECT_EQ(result.value(), want_body);
    } else {
      const std::string got =
          result.ok() ? result.value() : result.error().text;
      ASSERT_TRUE(got == want_errors[0] || got == want_errors[1])
          << "allocation " << round << " failed: " << got;
    }
  }
  EXPECT_TRUE(finished) << "no fetch completed after " << round << " rounds";
  EXPECT_GT(round, 1) << "no allocation was made to fail";
}

}  // namespace
}  // namespace kelvara
