// The rate feed: the bank's reply records, and GetLatest, the one request of a
// run: where it goes, the browser-like headers it carries and how it travels
// (trusted roots, bounds). Stateless; each call builds a new transport.
#ifndef KELVARA_FEED_RATE_FEED_H_
#define KELVARA_FEED_RATE_FEED_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feed/https_transport.h"
#include "feed/result.h"

namespace kelvara {

// One rate record. Rates stay text; they are never parsed.
struct GetLatestData {
  std::string CurrencyType;
  std::string CurrencyCHName;
  std::string CurrencyENName;
  std::string Reference;
  std::string ForeignBuy;
  std::string ForeignSell;
  std::string CashBuy;
  std::string CashSell;
  std::string PublishDate;
  std::string PublishTime;

  bool operator==(const GetLatestData&) const = default;
};

// The reply envelope.
struct GetLatestBody {
  std::int32_t Code = 0;
  std::string Message;
  std::vector<GetLatestData> Data;
};

// Where and how the rate request travels. Start-up builds it from the
// build-time settings (DefaultFeedConfig); tests build one for a loopback
// server.
struct FeedConfig {
  std::string api_host;    // host, or host:port
  std::string web_origin;  // "https://" and a host name, no trailing slash
  TransportConfig transport;
};

// The configuration of this build (app/built_in_settings.cc): the API host, the
// web origin, the built-in roots and the standard bounds (10 s to connect, 30 s
// in all, 64 MiB of body).
FeedConfig DefaultFeedConfig();

// Sends the rate request, a POST with no body to "https://" + api_host +
// "/exchanges/ns/getLatest" carrying the fifteen headers in the order the
// program sets them, and returns the reply body as read (decompressed),
// whatever the status. Errors: the transport's, `Post "<url>": <cause>`.
Result<std::string> FetchLatestBody(const FeedConfig& config);

// Fetches and decodes the latest rates: the records in the reply's order
// (possibly none). Errors: the transport's; the decoder's; "resp code is %d,
// body is %s" with the whole body when the reply's code is not 0.
Result<std::vector<GetLatestData>> GetLatest(const FeedConfig& config);

class RecordSink;  // feed/reply_decoder.h

// Fetches like the function above, but hands the records to `records` as they
// are decoded rather than gathering them into a list, so that a big reply is
// not held twice, as body and as records. Returns the same errors, or none; on
// error, what `records` took is to be dropped. Before the error of a non-zero
// code, which holds the whole body, is made, `records` is handed a new data
// array that drops the records taken.
std::optional<Error> GetLatest(const FeedConfig& config, RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_RATE_FEED_H_
