#include "tests/support/record_collector.h"

#include <string>
#include <utility>

namespace kelvara::testing {

void RecordCollector::StartData() {
  if (open_) {
    ++misordered_calls;
  }
  open_ = false;
  records.clear();
  shown_texts.clear();
}

GetLatestData& RecordCollector::NextRecord() {
  if (open_) {
    ++misordered_calls;
  }
  open_ = true;
  current_ = GetLatestData{};
  return current_;
}

std::optional<Error> RecordCollector::EndRecord(const ShownTexts& shown) {
  if (!open_) {
    ++misordered_calls;
  }
  open_ = false;
  // The shown texts are the record's, whether they view the body or a field.
  GetLatestData record = current_;
  for (const ShownField& field : kShownFields) {
    record.*field.field = std::string((shown.*field.shown).text);
  }
  records.push_back(std::move(record));
  shown_texts.push_back(shown);
  return std::nullopt;
}

}  // namespace kelvara::testing
