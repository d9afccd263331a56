// ReplyBody: collects a reply body as it arrives, decompressing gzip on the fly
// and refusing to grow beyond a bound. Not thread-safe.
#ifndef KELVARA_FEED_REPLY_BODY_H_
#define KELVARA_FEED_REPLY_BODY_H_

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "feed/result.h"

namespace kelvara {

class ReplyBody {
 public:
  // `gzip`: the bytes are a gzip stream (one or more members) to be
  // decompressed. `max_size`: the largest body accepted, counted after
  // decompression.
  ReplyBody(bool gzip, std::size_t max_size);
  ~ReplyBody();

  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  // Takes the next bytes as received. Returns false when the body is to be
  // abandoned: it grew beyond the bound or the gzip stream is corrupt;
  // failure() then says why.
  bool Append(std::string_view bytes);

  // The whole body once the transfer ended. Errors: an earlier failure, or a
  // gzip stream that stops inside a member (an empty stream is an empty body).
  Result<std::string> Finish();

  // Why Append returned false; empty until then.
  const std::string& failure() const { return failure_; }

 private:
  bool Inflate(std::string_view bytes);

  bool gzip_;
  std::size_t max_size_;
  std::string body_;
  std::string failure_;
  z_stream stream_{};
  bool stream_ready_ = false;
  bool inside_member_ = false;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_BODY_H_
