// Decoding of the rate API's reply body into a GetLatestBody. Stateless and
// thread-safe.
#ifndef KELVARA_FEED_REPLY_DECODER_H_
#define KELVARA_FEED_REPLY_DECODER_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "feed/rate_feed.h"
#include "feed/result.h"

namespace kelvara {

// Decodes `body` (the whole reply body, after decompression) by the reply's
// JSON rules. Errors: the body is not exactly one JSON object or null, or a
// value has the wrong type.
Result<GetLatestBody> DecodeGetLatestBody(std::string_view body);

// Takes a reply's records as the decoder reads them, one at a time, in the
// reply's order, so that they need not be held as a list.
class RecordSink {
 public:
  virtual ~RecordSink() = default;

  // A data array begins: its records replace any taken before (the later
  // array wins). `count()` gives the number of its elements, exact when it is
  // well formed, for a sink that reserves room; it scans the rest of the body.
  virtual void StartData(const std::function<std::size_t()>& count) = 0;
  // A record of ten empty texts for the decoder to fill, the next of the list.
  // It stays where it is until the next call.
  virtual GetLatestData& NextRecord() = 0;
  // The record from NextRecord is complete. Returns the error that refuses it
  // (a sink that would grow beyond its budget, say), which ends the decoding
  // with that error, or nothing to take it.
  [[nodiscard]] virtual std::optional<Error> EndRecord() = 0;
};

// The records gathered into a list, reserved up front so that no record moves
// while the list grows.
class RecordList final : public RecordSink {
 public:
  void StartData(const std::function<std::size_t()>& count) override;
  GetLatestData& NextRecord() override;
  [[nodiscard]] std::optional<Error> EndRecord() override {
    return std::nullopt;
  }

  std::vector<GetLatestData> list;
};

// Decodes `body` like the function above, but hands the records of `data` to
// `records` instead of the result, whose Data stays empty. Errors: those above,
// and the one with which `records` refused a record. On error, what `records`
// took is to be dropped.
Result<GetLatestBody> DecodeGetLatestBody(std::string_view body,
                                          RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_DECODER_H_
