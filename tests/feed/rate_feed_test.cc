// GetLatest end to end against a loopback TLS server: the status is never
// examined, the body decides, and a non-zero code quotes the whole body.
#include "feed/rate_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/record_collector.h"
#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace kelvara {
namespace {

using testing::RecordCollector;
using testing::TestCaRoots;
using testing::TlsTestServer;

FeedConfig ConfigFor(const std::string& host) {
  FeedConfig config{host, "https://www.example.test", {TestCaRoots(), {}}};
  config.transport.bounds.total = std::chrono::seconds(10);
  return config;
}

// A scenario answering the rate path with `status`, `body` (JSON-escaped by the
// caller) and `extra` response fields.
std::string Reply(int status, const std::string& body,
                  const std::string& extra = "") {
  return R"({"routes": {"/exchanges/ns/getLatest": {"status": )" +
         std::to_string(status) + R"(, "body": )" + body + extra + "}}}";
}

constexpr char kOneRecordJson[] =
    R"("{\"code\":0,\"message\":\"ok\",\"data\":[{\"currencyCHName\":\"美元\",)"
    R"(\"currencyENName\":\"USD\",\"foreignBuy\":\"710.52\"}]}")";

TEST(GetLatest, ReturnsTheRecordsWhateverTheStatusAndEncoding) {
  GetLatestData usd;
  usd.CurrencyCHName = "美元";
  usd.CurrencyENName = "USD";
  usd.ForeignBuy = "710.52";
  struct Case {
    const char* name;
    std::string scenario;
  };
  const std::vector<Case> cases = {
      {"status 500", Reply(500, kOneRecordJson)},
      {"gzip", Reply(200, kOneRecordJson, R"(, "encoding": "gzip")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({.scenario_json = c.scenario});
    ASSERT_EQ(server.error(), "");
    RecordCollector records;
    const std::optional<Error> error =
        GetLatest(ConfigFor(server.host()), records);
    ASSERT_FALSE(error) << error->text;
    EXPECT_EQ(records.records, std::vector<GetLatestData>{usd});
  }
}

// "0123456789" `count` times.
std::string Digits(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += "0123456789";
  }
  return out;
}

TEST(GetLatest, FailsOnAnUndecodableBodyOrANonZeroCode) {
  struct Case {
    const char* name;
    std::string scenario;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"HTML with status 200",
       Reply(200, R"("<html><body>busy</body></html>")"), ""},
      {"code -1", Reply(200, R"("{\"code\": -1,\n \"message\": \"no\"}")"),
       "resp code is -1, body is {\"code\": -1,\n \"message\": \"no\"}"},
      {"gzip with code 7",
       Reply(200, R"("{\"CODE\":7}")", R"(, "encoding": "gzip")"),
       "resp code is 7, body is {\"CODE\":7}"},
      // The body's buffer is given back a stretch at a time as it is copied
      // into the error: every byte of every stretch must arrive, however the
      // body was sized.
      {"a body of many stretches",
       Reply(200, R"("0123456789", "repeat": 300001)",
             R"(, "prefix": "{\"code\":3,\"message\":\"", "suffix": "\"}")"),
       "resp code is 3, body is {\"code\":3,\"message\":\"" + Digits(300001) +
           "\"}"},
      {"gzip, a body of many stretches",
       Reply(200, R"("0123456789", "repeat": 300001)",
             R"(, "prefix": "{\"code\":3,\"message\":\"", "suffix": "\"}",)"
             R"( "encoding": "gzip")"),
       "resp code is 3, body is {\"code\":3,\"message\":\"" + Digits(300001) +
           "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({.scenario_json = c.scenario});
    ASSERT_EQ(server.error(), "");
    RecordCollector records;
    const std::optional<Error> error =
        GetLatest(ConfigFor(server.host()), records);
    ASSERT_TRUE(error);
    if (c.want.empty()) {
      EXPECT_FALSE(error->text.empty());
      EXPECT_EQ(error->text.find("resp code"), std::string::npos);
    } else {
      EXPECT_EQ(error->text, c.want);
    }
  }
}

}  // namespace
}  // namespace kelvara
