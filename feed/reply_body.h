// ReplyBody: collects a reply body as it arrives, decompressing gzip on the fly
// and refusing to grow beyond a bound. Not thread-safe.
//
// A body of stated length is collected into one buffer reserved once. Any other
// body (no stated length, or gzip, whose stated length is the compressed one)
// grows by doubling, so each byte is copied at most once more on average. The
// memory the buffer holds never exceeds the room left in the bound: the
// largest body accepted needs no room beyond it, and a body that exceeds the
// bound is told by the bytes offered, not by room made for them. Inflated bytes
// go straight into the buffer, which is filled with zeros at most 256 KiB ahead
// of them; the rest of the room is not touched before it is written, so a big
// buffer's unused tail costs address space, not memory.
#ifndef KELVARA_FEED_REPLY_BODY_H_
#define KELVARA_FEED_REPLY_BODY_H_

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "feed/result.h"

namespace kelvara {

// The error text of a body larger than `max_size` bytes.
std::string ReplyBodyTooLarge(std::size_t max_size);

class ReplyBody {
 public:
  // `gzip`: the bytes are a gzip stream (one or more members) to be
  // decompressed. `max_size`: the bound, counted after decompression, which
  // the error text names. `spent`: bytes of the bound that earlier replies of
  // the same fetch took already (skipped redirect bodies); the body accepts
  // `max_size - spent` bytes at most (none when `spent` is larger).
  ReplyBody(bool gzip, std::size_t max_size, std::size_t spent = 0);
  ~ReplyBody();

  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  // The reply states that its body holds `size` bytes as sent: room for them
  // (at most the room left in the bound) is reserved at once. Call it before
  // the first Append. Ignored for a gzip body.
  void ExpectSize(std::size_t size);

  // Takes the next bytes as received. Returns false when the body is to be
  // abandoned: it grew beyond the bound or the gzip stream is corrupt;
  // error() then says why, and every later call fails too.
  [[nodiscard]] bool Append(std::string_view bytes);

  // The whole body once the transfer ended. Errors: an earlier failure, or a
  // gzip stream that stops inside a member (an empty stream is an empty body).
  Result<std::string> Finish();

  // The bytes of memory the buffer holds for the body, never more than the
  // room left in the bound. A string's built-in room, which lies inside the
  // object itself and costs nothing extra, counts as none.
  std::size_t Capacity() const;

  // The first error, why Append returned false; empty until then.
  const std::string& error() const { return error_; }

 private:
  [[nodiscard]] bool Inflate(std::string_view bytes);
  // Reserves room for `size` bytes at least, doubling the capacity up to
  // room_. REQUIRES: size <= room_.
  void Grow(std::size_t size);
  // Makes sure that body_ holds room past the inflated bytes, growing it.
  void MakeRoom();

  bool gzip_;
  std::size_t max_size_;
  // The bytes this body may take: max_size_ less what the fetch spent before.
  std::size_t room_;
  // For gzip, body_ holds inflated_ bytes followed by room for more.
  std::string body_;
  std::size_t inflated_ = 0;
  std::string error_;
  z_stream stream_{};
  bool stream_ready_ = false;
  bool inside_member_ = false;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_REPLY_BODY_H_
