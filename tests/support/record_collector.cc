#include "tests/support/record_collector.h"

namespace kelvara::testing {

void RecordCollector::StartData() {
  if (open_) {
    ++misordered_calls;
  }
  open_ = false;
  records.clear();
}

GetLatestData& RecordCollector::NextRecord() {
  if (open_) {
    ++misordered_calls;
  }
  open_ = true;
  current_ = GetLatestData{};
  return current_;
}

std::optional<Error> RecordCollector::EndRecord() {
  if (!open_) {
    ++misordered_calls;
  }
  open_ = false;
  records.push_back(current_);
  return std::nullopt;
}

}  // namespace kelvara::testing
