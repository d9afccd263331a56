#include "feed/rate_feed.h"

#include <cstdio>

#include "feed/reply_decoder.h"

namespace kelvara {
namespace {

constexpr char kResponseCodeMessage[] = "resp code is %d, body is ";

}  // namespace

Result<std::vector<GetLatestData>> GetLatest(const FeedConfig& config) {
  Result<std::string> body = FetchLatestBody(config);
  if (!body.ok()) {
    return body.error();
  }
  Result<GetLatestBody> decoded = DecodeGetLatestBody(body.value());
  if (!decoded.ok()) {
    return decoded.error();
  }
  if (decoded.value().Code != 0) {
    char prefix[sizeof kResponseCodeMessage + 16];
    std::snprintf(prefix, sizeof prefix, kResponseCodeMessage,
                  static_cast<int>(decoded.value().Code));
    return Error{prefix + body.value()};
  }
  return std::move(decoded.value().Data);
}

}  // namespace kelvara
