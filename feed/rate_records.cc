/*
 * Builds views into a record's own strings, so the record must outlive them unchanged.
 */
#include "feed/rate_records.h"

namespace kelvara {

ShownTexts ShownTextsOf(const GetLatestData& record) {
  ShownTexts shown;
  for (const ShownField& field : kShownFields) {
    shown.*field.shown = {record.*field.field, false};
  }
  return shown;
}

}  // namespace kelvara
