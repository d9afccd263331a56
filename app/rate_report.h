// The rate report: the rate records as a text table, followed by three note
// lines.
#ifndef KELVARA_APP_RATE_REPORT_H_
#define KELVARA_APP_RATE_REPORT_H_

#include <iosfwd>
#include <vector>

#include "feed/rate_feed.h"

namespace kelvara {

// Writes the table of `records`, one row per record in the given order, then
// the note lines, to `out`. Reports nothing; write failures are ignored.
void PrintTable(const std::vector<GetLatestData>& records, std::ostream& out);

}  // namespace kelvara

#endif  // KELVARA_APP_RATE_REPORT_H_
