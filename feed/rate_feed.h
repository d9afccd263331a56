// The rate feed: the bank's reply records and GetLatest, the one request of a
// run.
#ifndef KELVARA_FEED_RATE_FEED_H_
#define KELVARA_FEED_RATE_FEED_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feed/rate_request.h"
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

// Fetches and decodes the latest rates: the records in the reply's order
// (possibly none). Errors: the transport's; the decoder's; "resp code is %d,
// body is %s" with the whole body when the reply's code is not 0.
Result<std::vector<GetLatestData>> GetLatest(const FeedConfig& config);

class RecordSink;  // feed/reply_decoder.h

// Fetches like the function above, but hands the records to `records` as they
// are decoded rather than gathering them into a list, so that a big reply is
// not held twice, as body and as records. Returns the same errors, or none; on
// error, what `records` took is to be dropped.
std::optional<Error> GetLatest(const FeedConfig& config, RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_RATE_FEED_H_
