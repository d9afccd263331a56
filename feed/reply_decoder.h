// Decoding of the rate API's reply body into a GetLatestBody. Stateless and
// thread-safe.
#ifndef KELVARA_FEED_REPLY_DECODER_H_
#define KELVARA_FEED_REPLY_DECODER_H_

#include <string_view>

#include "feed/rate_feed.h"
#include "feed/result.h"

namespace kelvara {

// Decodes `body` (the whole reply body, after decompression) by the reply's
// JSON rules. Errors: the body is not exactly one JSON object or null, or a
// value has the wrong type.
Result<GetLatestBody> DecodeGetLatestBody(std::string_view body);

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_DECODER_H_
