// The rate report: the rate records as a text table, followed by three note
// lines.
#ifndef KELVARA_APP_RATE_REPORT_H_
#define KELVARA_APP_RATE_REPORT_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "feed/rate_records.h"

namespace kelvara {

class RowCell;
class TextTable;

// The three note lines printed after the table.
inline constexpr std::string_view kReportNoteLines =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

// The memory the report's table may take, to the end of drawing it
// (TextTable::Footprint): with the 64 MiB body bound, it keeps a run within
// 160 MiB. A reply of 250,000 records takes about a third of it.
inline constexpr std::uint64_t kReportBudget = std::uint64_t{64} << 20;

// The most bytes the drawn table may write to standard output, borders and
// padding included, the note lines not. A row's line is padded to the widest
// cell of each column, so a few wide cells and many rows would otherwise draw
// far more than the reply held.
inline constexpr std::uint64_t kReportDrawnBound = std::uint64_t{256} << 20;

// The report built a record at a time: each record becomes a row of the table
// as it comes, so that the records themselves need not be kept, and the table
// is drawn once, by PrintTable. The decoder feeds it as a RecordSink. Movable,
// not copyable; not thread-safe.
class RateReport final : public RecordSink {
 public:
  // The report is to be written to `out`, which must outlive it. Its table
  // takes at most `budget` bytes (TextTable::Footprint) and draws at most
  // `drawn_bound` bytes (TextTable::DrawnSize).
  explicit RateReport(std::ostream& out, std::uint64_t budget = kReportBudget,
                      std::uint64_t drawn_bound = kReportDrawnBound);
  ~RateReport() override;
  RateReport(RateReport&&) noexcept;
  RateReport& operator=(RateReport&&) noexcept;

  // Writes the table, one row per record in the order added, then the note
  // lines. `before_first_byte`, when given, is called once the table is laid
  // out whole, before any of it is written. Reports nothing; write failures
  // are ignored. Call it once, after the last row.
  void PrintTable(
      const std::function<void()>& before_first_byte = nullptr) const;

  // As a RecordSink: a new data array starts the table over, and each record
  // becomes a row, after those before, once decoded; its texts are shown less
  // what would command a terminal (RemoveTerminalControls, colour and links
  // kept). A record that would take the table beyond the budget is refused,
  // while it is decoded or when it ends: "rate table larger than <budget>
  // bytes". So is a record after which the table would draw more than the
  // bound: "rate table drawn larger than <drawn_bound> bytes".
  //
  // A held body (HoldBody) is lent to the table: a shown text that views it
  // and needs no filtering is kept as where it lies there, not copied.
  void HoldBody(const std::shared_ptr<const std::string>& body) override;
  void StartData() override;
  GetLatestData& NextRecord() override;
  [[nodiscard]] std::optional<Error> EndRecord(
      const ShownTexts& shown) override;
  // The record's texts are held twice when it ends, as decoded (or copied
  // from the body to be filtered) and as the row's copy: each byte is charged
  // for both, so the two fit within what the budget has left.
  std::uint64_t RecordRoom() const override;
  Error RecordTooLarge() const override;

 private:
  // A new table on `out` holding the header alone.
  void StartTable(std::ostream& out);
  // The seventh cell: the date and the time, joined by a space.
  RowCell PublishedCell(const ShownText& date, const ShownText& time);
  // Stores `row` in the table, or the error of the bound it would pass.
  [[nodiscard]] std::optional<Error> AddRow(std::span<const RowCell> row);

  std::uint64_t budget_;
  std::uint64_t drawn_bound_;
  std::shared_ptr<const std::string> body_;  // lent to each table
  // The body the table was given, which it keeps alive: null when none.
  const std::string* table_body_ = nullptr;
  std::unique_ptr<TextTable> table_;
  GetLatestData record_;   // the record being decoded
  std::string published_;  // the seventh cell, kept to reuse its buffer
};

}  // namespace kelvara

#endif  // KELVARA_APP_RATE_REPORT_H_
