// The rate API's records as the feed hands them on: the reply's envelope, its
// rate records, the texts of a record that a run shows, and the RecordSink that
// takes the records one at a time as they are decoded. Plain data and one
// interface; thread-safe as plain data is.
#ifndef KELVARA_FEED_RATE_RECORDS_H_
#define KELVARA_FEED_RATE_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/result.h"

namespace kelvara {

// One rate record. Rates stay text; they are never parsed. The decoder builds
// only the fields of kShownFields and leaves the others empty.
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

// The reply envelope. Its data array's records are not kept here: the decoder
// hands them to a RecordSink as it reads them (feed/reply_decoder.h).
struct GetLatestBody {
  std::int32_t Code = 0;
  // Checked, never built, so always empty: a non-zero code's error quotes the
  // whole body instead.
  std::string Message;
};

// A shown text as decoded: `text` views either the reply body, where the text
// is its own bytes there (no escape, no ill-formed byte) and `in_body` is true,
// or else the record's field, which holds the decoded text. A field shown by a
// view of the body is left empty in the record. A field that the reply leaves
// out or gives as null is shown empty, not in the body.
struct ShownText {
  std::string_view text;
  bool in_body = false;
};

// A record's shown texts, one for each field of kShownFields.
struct ShownTexts {
  ShownText CurrencyCHName;
  ShownText CurrencyENName;
  ShownText ForeignBuy;
  ShownText ForeignSell;
  ShownText CashBuy;
  ShownText CashSell;
  ShownText PublishDate;
  ShownText PublishTime;
};

// A shown field: where a record holds it, and where its shown text is.
struct ShownField {
  std::string GetLatestData::*field;
  ShownText ShownTexts::*shown;
};

// The fields of a record that a run shows, in the record's order: the one
// place that decides it. The decoder builds these and only these; the report
// gives each a column (app/rate_report.cc, which checks that its columns
// agree).
inline constexpr std::array<ShownField, 8> kShownFields = {{
    {&GetLatestData::CurrencyCHName, &ShownTexts::CurrencyCHName},
    {&GetLatestData::CurrencyENName, &ShownTexts::CurrencyENName},
    {&GetLatestData::ForeignBuy, &ShownTexts::ForeignBuy},
    {&GetLatestData::ForeignSell, &ShownTexts::ForeignSell},
    {&GetLatestData::CashBuy, &ShownTexts::CashBuy},
    {&GetLatestData::CashSell, &ShownTexts::CashSell},
    {&GetLatestData::PublishDate, &ShownTexts::PublishDate},
    {&GetLatestData::PublishTime, &ShownTexts::PublishTime},
}};
static_assert(sizeof(ShownTexts) == kShownFields.size() * sizeof(ShownText),
              "every shown text is a shown field's");

// The shown texts of `record`, each viewing its field.
ShownTexts ShownTextsOf(const GetLatestData& record);

// A decoded text's buffer of at most this many bytes is charged by its text,
// not its size, while a record is decoded, and a sink may keep such a buffer
// for each field from record to record (the report does): a constant beside
// the record's room. A larger buffer is charged by its size, and a sink gives
// it back when the record ends.
inline constexpr std::size_t kSmallTextBuffer = 4096;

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

}  // namespace kelvara

#endif  // KELVARA_FEED_RATE_RECORDS_H_
