// Decoding of the rate API's reply body: the envelope into a GetLatestBody,
// the records of its data array into a RecordSink, one at a time, so that they
// are never held as a list. Stateless and thread-safe.
#ifndef KELVARA_FEED_REPLY_DECODER_H_
#define KELVARA_FEED_REPLY_DECODER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/rate_feed.h"
#include "feed/result.h"

namespace kelvara {

// A record's shown texts as decoded, in kShownFields' order. Each views either
// the body, where the text is its own bytes there (no escape, no ill-formed
// byte), or else the record's field, which holds the decoded text; a field
// shown by a view of the body is left empty in the record.
using ShownTexts = std::array<std::string_view, kShownFields.size()>;

// The shown texts of `record`, each viewing its field.
ShownTexts ShownTextsOf(const GetLatestData& record);

// Takes a reply's records as the decoder reads them, in the reply's order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;

  // The body the decoder reads, handed over before it starts when the body is
  // shared: a sink that keeps texts past EndRecord may keep the body instead
  // of copying the texts that view it. Null: the sink lets go of the body it
  // holds. Ignored unless a sink overrides it.
  virtual void HoldBody(const std::shared_ptr<const std::string>& body) {
    (void)body;
  }

  // A data array begins: its records replace any taken before (the later
  // array wins).
  virtual void StartData() = 0;
  // A record of ten empty texts for the decoder to fill, the next of the
  // array. It stays where it is until the next call.
  virtual GetLatestData& NextRecord() = 0;
  // The record from NextRecord is complete, its shown texts `shown`, which
  // stay valid until the next call unless they view the body. Returns the
  // error that refuses it (a sink that would grow beyond its budget, say),
  // which ends the decoding with that error, or nothing to take it.
  [[nodiscard]] virtual std::optional<Error> EndRecord(
      const ShownTexts& shown) = 0;

  // The bytes of text that the record from NextRecord may hold, its shown
  // fields together, as the decoder builds them (a text that views the body
  // is not built, and takes none). Asked once a record, after
  // NextRecord. A record whose text would pass it is refused at once, before
  // more is built, with RecordTooLarge(), which ends the decoding. Every sink
  // names its room: one that wraps another passes the other's on.
  virtual std::uint64_t RecordRoom() const = 0;
  // The error that refuses a record beyond RecordRoom().
  virtual Error RecordTooLarge() const = 0;
};

// Decodes `body` (the whole reply body, after decompression) by the reply's
// JSON rules, handing the records of `data` to `records`. Text that nothing
// shows is checked as strictly as the rest but never built: the message, a
// record's fields outside kShownFields, and the values of unknown keys; those
// fields stay empty. A key is built only as long as a known key could still
// match it. A record's shown texts are charged against RecordRoom() by the
// memory their buffers hold (a buffer of at most 4 KiB by its text), and a
// duplicate key's value replaces the earlier one, buffer and charge. The
// stack it takes is the same however deep the body nests. Errors: the body is
// not exactly one JSON object or null, or a value has the wrong type (a number
// quoted in the error is cut by ErrorToken); or the error with which `records`
// refused a record. What `records` took before an error is then to be
// dropped.
[[nodiscard]] Result<GetLatestBody> DecodeGetLatestBody(std::string_view body,
                                                        RecordSink& records);
// The same for a body that `records` is handed first (RecordSink::HoldBody),
// so that it may keep the texts that view it.
[[nodiscard]] Result<GetLatestBody> DecodeGetLatestBody(
    const std::shared_ptr<const std::string>& body, RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_DECODER_H_
