// A piece of the reply quoted in an error text (a number, a key, a header
// value, a URL) is cut, so that no error grows with what the server sent.
#ifndef KELVARA_FEED_ERROR_TOKEN_H_
#define KELVARA_FEED_ERROR_TOKEN_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// How much of a quoted token an error text keeps.
inline constexpr std::size_t kErrorTokenBytes = 256;

// `token` as it is when it holds at most kErrorTokenBytes bytes. A longer one
// keeps its first kErrorTokenBytes bytes, less a UTF-8 sequence that the cut
// would split, followed by "... (N bytes)", N being the whole token's length:
// the mark shows that the token was cut and how long it was.
std::string ErrorToken(std::string_view token);

}  // namespace kelvara

#endif  // KELVARA_FEED_ERROR_TOKEN_H_
