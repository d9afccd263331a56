// RecordCollector: a RecordSink that keeps the records it is handed, for tests
// that look at what the decoder gives. Not thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_RECORD_COLLECTOR_H_
#define KELVARA_TESTS_SUPPORT_RECORD_COLLECTOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "feed/rate_records.h"

namespace kelvara::testing {

// Takes the records as the report does: into one record buffer, reused, whose
// contents count only once EndRecord says the record is complete, so a decoder
// that writes a record after ending it, or ends none, shows in `records`.
class RecordCollector final : public RecordSink {
 public:
  void StartData() override;
  GetLatestData& NextRecord() override;
  // Takes every record, with its shown texts.
  std::optional<Error> EndRecord(const ShownTexts& shown) override;
  // `room`, and "too large" to refuse a record beyond it.
  std::uint64_t RecordRoom() const override { return room; }
  Error RecordTooLarge() const override { return Error{"too large"}; }

  // The bytes of text a record may hold.
  std::uint64_t room = UINT64_MAX;
  // The record being decoded, or the last one.
  const GetLatestData& current() const { return current_; }

  // The records of the last data array, in the order handed over.
  std::vector<GetLatestData> records;
  // Their shown texts as handed over: a text that views a record's field
  // dangles once the next record starts; one that views the body does not.
  std::vector<ShownTexts> shown_texts;
  // NextRecord and EndRecord calls out of turn.
  int misordered_calls = 0;

 private:
  GetLatestData current_;
  bool open_ = false;
};

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_RECORD_COLLECTOR_H_
