// Quoting of a text for messages: double quotes with backslash escapes, so that
// every byte of the original, printable or not, can be read back from the
// message. Stateless and thread-safe.
#ifndef KELVARA_APP_QUOTE_TEXT_H_
#define KELVARA_APP_QUOTE_TEXT_H_

#include <string>
#include <string_view>

namespace kelvara {

// Returns `text` between double quotes. `"` and `\` are escaped with a
// backslash; the controls BEL, BS, FF, LF, CR, HT and VT as \a \b \f \n \r \t
// \v; other bytes below 0x20, the byte 0x7F and each byte that is not part of
// well-formed UTF-8 as \x and two lower-case hex digits. Printable characters
// (General_Category L, M, N, P or S, and the space U+0020) stay as they are;
// every other code point becomes \u and four lower-case hex digits, or \U and
// eight above U+FFFF. Total: any bytes, any length.
std::string QuoteText(std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_APP_QUOTE_TEXT_H_
