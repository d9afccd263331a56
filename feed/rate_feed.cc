#include "feed/rate_feed.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "feed/reply_decoder.h"

namespace kelvara {
namespace {

constexpr char kPath[] = "/exchanges/ns/getLatest";
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) "
    "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76";
constexpr char kSecChUa[] =
    "\"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft "
    "Edge\";v=\"116\"";
constexpr char kResponseCodeMessage[] = "resp code is %d, body is ";

// The fifteen headers of the rate request, in the order the program sets them.
std::vector<HttpHeader> RateRequestHeaders(const FeedConfig& config) {
  return {
      {"Accept", "*/*"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"Connection", "keep-alive"},
      {"Content-Length", "0"},
      {"DNT", "1"},
      {"Origin", config.web_origin},
      {"Referer", config.web_origin + "/"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-site"},
      {"User-Agent", kUserAgent},
      {"sec-ch-ua", kSecChUa},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", "\"Windows\""},
      {"Content-Type", "application/json"},
  };
}

// Decodes `body` into `records`; the error when it does not decode or its code
// is not 0.
[[nodiscard]] std::optional<Error> Decode(const std::string& body,
                                          RecordSink& records) {
  std::int32_t code = 0;
  {
    Result<GetLatestBody> decoded = DecodeGetLatestBody(body, records);
    if (!decoded.ok()) {
      return decoded.error();
    }
    code = decoded.value().Code;
  }  // the message, which may be most of the body, goes here
  if (code == 0) {
    return std::nullopt;
  }
  // The error holds a copy of the whole body: the records, which the error
  // drops anyway, go first (a data array begins with none), so that the body,
  // its copy and the records are never held together.
  records.StartData();
  char prefix[sizeof kResponseCodeMessage + 16];
  std::snprintf(prefix, sizeof prefix, kResponseCodeMessage,
                static_cast<int>(code));
  return Error{prefix + body};
}

}  // namespace

Result<std::string> FetchLatestBody(const FeedConfig& config) {
  HttpsTransport transport(config.transport);
  return transport.Post("https://" + config.api_host + kPath,
                        RateRequestHeaders(config));
}

std::optional<Error> GetLatest(const FeedConfig& config, RecordSink& records) {
  Result<std::string> body = FetchLatestBody(config);
  if (!body.ok()) {
    return body.error();
  }
  return Decode(body.value(), records);
}

}  // namespace kelvara
