// The rate report: the rate records as a text table, followed by three note
// lines.
#ifndef KELVARA_APP_RATE_REPORT_H_
#define KELVARA_APP_RATE_REPORT_H_

#include <iosfwd>
#include <memory>
#include <string>

#include "feed/rate_feed.h"
#include "feed/reply_decoder.h"

namespace kelvara {

class TextTable;

// The report built a record at a time: each record becomes a row of the table
// as it comes, so that the records themselves need not be kept, and the table
// is drawn once, by PrintTable. The decoder feeds it as a RecordSink. Movable,
// not copyable; not thread-safe.
class RateReport final : public RecordSink {
 public:
  // The report is to be written to `out`, which must outlive it.
  explicit RateReport(std::ostream& out);
  ~RateReport() override;
  RateReport(RateReport&&) noexcept;
  RateReport& operator=(RateReport&&) noexcept;

  // Writes the table, one row per record in the order added, then the note
  // lines. Reports nothing; write failures are ignored. Call it once, after the
  // last row.
  void PrintTable() const;

  // As a RecordSink: a new data array starts the table over, and each record
  // becomes a row, after those before, once decoded.
  void StartData() override;
  GetLatestData& NextRecord() override;
  void EndRecord() override;

 private:
  // A new table on `out` holding the header alone.
  void StartTable(std::ostream& out);

  std::unique_ptr<TextTable> table_;
  GetLatestData record_;   // the record being decoded
  std::string published_;  // the seventh cell, kept to reuse its buffer
};

}  // namespace kelvara

#endif  // KELVARA_APP_RATE_REPORT_H_
