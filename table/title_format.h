// Title formatting of header texts, and the White_Space trim that header texts
// get.
//
// A header text such as "currencyName" becomes "CURRENCY NAME": it is cut into
// runs of lower-case letters, upper-case letters, digits and other characters,
// the runs are joined with single spaces, "_" and most "." become spaces, and
// everything is upper-cased. Stateless and thread-safe.
#ifndef KELVARA_TABLE_TITLE_FORMAT_H_
#define KELVARA_TABLE_TITLE_FORMAT_H_

#include <string>
#include <string_view>

namespace kelvara {

// `text` without its leading and trailing characters of the Unicode
// White_Space property. The result
// views `text`. An undecodable byte is not white space and stops the trim.
std::string_view TrimWhiteSpace(std::string_view text);

// The title-formatted form of `text`. Undecodable bytes pass through unchanged.
std::string FormatTitle(std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_TABLE_TITLE_FORMAT_H_
