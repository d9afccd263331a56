// Decoding of the rate API's reply body: the envelope into a GetLatestBody,
// the records of its data array into a RecordSink, one at a time, so that they
// are never held as a list. Stateless and thread-safe.
#ifndef KELVARA_FEED_REPLY_DECODER_H_
#define KELVARA_FEED_REPLY_DECODER_H_

#include <memory>
#include <string>
#include <string_view>

#include "feed/rate_records.h"
#include "feed/result.h"

namespace kelvara {

// Decodes `body` (the whole reply body, after decompression) by the reply's
// JSON rules, handing the records of `data` to `records`. Text that nothing
// shows is checked as strictly as the rest but never built: the message, a
// record's fields outside kShownFields, and the values of unknown keys; those
// fields stay empty. A key is built only as long as a known key could still
// match it. A record's shown texts are charged against RecordRoom() by the
// memory their buffers hold (a buffer of at most kSmallTextBuffer bytes by its
// text), and a duplicate key's value replaces the earlier one, buffer and
// charge. The stack it takes is the same however deep the body nests. Errors:
// the body is not exactly one JSON object or null, or a value has the wrong
// type (a number quoted in the error is cut by ErrorToken); or the error with
// which `records` refused a record. What `records` took before an error is
// then to be dropped.
[[nodiscard]] Result<GetLatestBody> DecodeGetLatestBody(std::string_view body,
                                                        RecordSink& records);
// The same for a body that `records` is handed first (RecordSink::HoldBody),
// so that it may keep the texts that view it.
[[nodiscard]] Result<GetLatestBody> DecodeGetLatestBody(
    const std::shared_ptr<const std::string>& body, RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_DECODER_H_
