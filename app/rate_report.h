// The rate report: the rate records as a text table, followed by three note
// lines.
#ifndef KELVARA_APP_RATE_REPORT_H_
#define KELVARA_APP_RATE_REPORT_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "feed/rate_feed.h"
#include "feed/reply_decoder.h"

namespace kelvara {

class TextTable;

// The memory the report's table may take, to the end of drawing it
// (TextTable::Footprint): with the 64 MiB body bound, it keeps a run within
// 160 MiB. A reply of 250,000 records takes about a third of it.
inline constexpr std::uint64_t kReportBudget = std::uint64_t{64} << 20;

// The report built a record at a time: each record becomes a row of the table
// as it comes, so that the records themselves need not be kept, and the table
// is drawn once, by PrintTable. The decoder feeds it as a RecordSink. Movable,
// not copyable; not thread-safe.
class RateReport final : public RecordSink {
 public:
  // The report is to be written to `out`, which must outlive it. Its table
  // takes at most `budget` bytes (TextTable::Footprint).
  explicit RateReport(std::ostream& out, std::uint64_t budget = kReportBudget);
  ~RateReport() override;
  RateReport(RateReport&&) noexcept;
  RateReport& operator=(RateReport&&) noexcept;

  // Writes the table, one row per record in the order added, then the note
  // lines. Reports nothing; write failures are ignored. Call it once, after the
  // last row.
  void PrintTable() const;

  // As a RecordSink: a new data array starts the table over, and each record
  // becomes a row, after those before, once decoded. A record that would take
  // the table beyond the budget is refused: "rate table larger than <budget>
  // bytes".
  void StartData() override;
  GetLatestData& NextRecord() override;
  [[nodiscard]] std::optional<Error> EndRecord() override;

 private:
  // A new table on `out` holding the header alone.
  void StartTable(std::ostream& out);

  std::uint64_t budget_;
  std::unique_ptr<TextTable> table_;
  GetLatestData record_;   // the record being decoded
  std::string published_;  // the seventh cell, kept to reuse its buffer
};

}  // namespace kelvara

#endif  // KELVARA_APP_RATE_REPORT_H_
