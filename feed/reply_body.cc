#include "feed/reply_body.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "unicode/page_advice.h"

namespace kelvara {
namespace {

constexpr char kCorruptGzip[] = "gzip: invalid compressed data";
constexpr char kTruncatedGzip[] = "gzip: unexpected end of compressed data";

// The first room made for a body of unknown length.
constexpr std::size_t kFirstGrowth = std::size_t{16} << 10;

// Room for inflated bytes is made visible this much at a time (the string's
// resize writes it), so that unused capacity stays untouched.
constexpr std::size_t kInflateStep = std::size_t{256} << 10;

// An empty string with room for `size` bytes and no more, or with its built-in
// room when that is larger. reserve alone would round a size below twice the
// built-in room up to twice it, which may pass a small bound.
std::string WithRoom(std::size_t size) {
  const std::size_t built_in = std::string().capacity();
  if (size > built_in && size < 2 * built_in) {
    // Only a new string's own buffer is made to measure; zeroing a few bytes
    // costs nothing.
    std::string out(size, '\0');
    out.clear();
    return out;
  }
  std::string out;
  out.reserve(size);
  return out;
}

}  // namespace

std::string ReplyBodyTooLarge(std::size_t max_size) {
  return "reply body larger than " + std::to_string(max_size) + " bytes";
}

ReplyBody::ReplyBody(bool gzip, std::size_t max_size, std::size_t spent)
    : gzip_(gzip),
      max_size_(max_size),
      room_(max_size - std::min(spent, max_size)) {}

ReplyBody::~ReplyBody() {
  if (stream_ready_) {
    inflateEnd(&stream_);
  }
}

void ReplyBody::ExpectSize(std::size_t size) {
  if (!gzip_) {
    body_ = WithRoom(std::min(size, room_));
    AdviseHugePages(body_.data(), body_.capacity());
  }
}

bool ReplyBody::Append(std::string_view bytes) {
  if (!error_.empty()) {
    return false;
  }
  if (gzip_) {
    return Inflate(bytes);
  }
  if (bytes.size() > room_ - body_.size()) {
    error_ = ReplyBodyTooLarge(max_size_);
    return false;
  }
  if (body_.capacity() - body_.size() < bytes.size()) {
    Grow(body_.size() + bytes.size());
  }
  body_.append(bytes);
  return true;
}

void ReplyBody::Grow(std::size_t size) {
  // Doubling, but never beyond the bound: a body that exceeds it is told by
  // the bytes offered, never by room made for them.
  const std::size_t capacity = body_.capacity();
  const std::size_t target = std::max(
      size, std::min(std::max({size, kFirstGrowth, 2 * capacity}), room_));
  if (target / 2 >= capacity) {
    body_.reserve(target);  // copies the written bytes, not the room after
  } else {
    // reserve would round a growth of less than double up to double, past
    // the bound: the bytes move to a buffer of exactly the size wanted.
    std::string bigger = WithRoom(target);
    bigger.assign(body_);
    body_.swap(bigger);
  }
  AdviseHugePages(body_.data(), body_.capacity());
}

bool ReplyBody::Inflate(std::string_view bytes) {
  if (!stream_ready_) {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      error_ = "gzip: cannot start decompressing";
      return false;
    }
    stream_ready_ = true;
  }
  while (!bytes.empty()) {
    // zlib counts in uInt, which may be narrower than size_t.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), UINT_MAX / 2);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(chunk);
    int rc = Z_OK;
    inside_member_ = true;
    // Runs until the input is used up and zlib holds back no output, or a
    // member ends.
    do {
      // At the bound, zlib gets one byte of its own to write: any output
      // then shows that the body exceeds the bound, and the buffer never
      // grows past it.
      char beyond = 0;
      const bool full = inflated_ == room_;
      if (!full) {
        MakeRoom();
      }
      const std::size_t room =
          full ? 1
               : std::min<std::size_t>(body_.size() - inflated_, UINT_MAX / 2);
      stream_.next_out =
          reinterpret_cast<Bytef*>(full ? &beyond : body_.data() + inflated_);
      stream_.avail_out = static_cast<uInt>(room);
      rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        error_ = kCorruptGzip;
        return false;
      }
      const std::size_t produced = room - stream_.avail_out;
      if (full && produced > 0) {
        error_ = ReplyBodyTooLarge(max_size_);
        return false;
      }
      inflated_ += produced;
      if (rc == Z_BUF_ERROR && produced == 0) {
        break;  // no progress possible
      }
    } while (rc != Z_STREAM_END &&
             (stream_.avail_in > 0 || stream_.avail_out == 0));
    const std::size_t used = chunk - stream_.avail_in;
    bytes.remove_prefix(used);
    if (rc == Z_STREAM_END) {
      // A member ended; another may follow.
      inside_member_ = false;
      if (inflateReset(&stream_) != Z_OK) {
        error_ = kCorruptGzip;
        return false;
      }
    } else if (used == 0 && stream_.avail_in > 0) {
      error_ = kCorruptGzip;
      return false;
    }
  }
  return true;
}

void ReplyBody::MakeRoom() {
  if (inflated_ < body_.size()) {
    return;
  }
  if (body_.size() == body_.capacity()) {
    Grow(std::min(room_, 2 * body_.capacity()));
  }
  body_.resize(std::min({body_.capacity(), room_, inflated_ + kInflateStep}));
}

std::size_t ReplyBody::Capacity() const {
  // The string's built-in room lies inside the object: no memory of its own.
  const auto data = reinterpret_cast<std::uintptr_t>(body_.data());
  const auto object = reinterpret_cast<std::uintptr_t>(&body_);
  const bool built_in = data >= object && data - object < sizeof(std::string);
  return built_in ? 0 : body_.capacity();
}

Result<std::string> ReplyBody::Finish() {
  if (!error_.empty()) {
    return Error{error_};
  }
  if (inside_member_) {
    return Error{kTruncatedGzip};
  }
  if (gzip_) {
    body_.resize(inflated_);
  }
  return std::move(body_);
}

}  // namespace kelvara
