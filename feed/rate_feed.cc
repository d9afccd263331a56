#include "feed/rate_feed.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feed/reply_decoder.h"

namespace kelvara {
namespace {

constexpr char kResponseCodeMessage[] = "resp code is %d, body is ";

// Decodes `body` into `records`; the error when it does not decode or its code
// is not 0.
std::optional<Error> Decode(const std::string& body, RecordSink& records) {
  Result<GetLatestBody> decoded = DecodeGetLatestBody(body, records);
  if (!decoded.ok()) {
    return decoded.error();
  }
  if (decoded.value().Code != 0) {
    char prefix[sizeof kResponseCodeMessage + 16];
    std::snprintf(prefix, sizeof prefix, kResponseCodeMessage,
                  static_cast<int>(decoded.value().Code));
    return Error{prefix + body};
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<GetLatestData>> GetLatest(const FeedConfig& config) {
  RecordList records;
  if (std::optional<Error> error = GetLatest(config, records)) {
    return std::move(*error);
  }
  return std::move(records.list);
}

std::optional<Error> GetLatest(const FeedConfig& config, RecordSink& records) {
  Result<std::string> body = FetchLatestBody(config);
  if (!body.ok()) {
    return body.error();
  }
  return Decode(body.value(), records);
}

}  // namespace kelvara
