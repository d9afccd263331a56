#include "feed/reply_body.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace kelvara {
namespace {

constexpr char kCorruptGzip[] = "gzip: invalid compressed data";
constexpr char kTruncatedGzip[] = "gzip: unexpected end of compressed data";

std::string TooLarge(std::size_t max_size) {
  return "reply body larger than " + std::to_string(max_size) + " bytes";
}

}  // namespace

ReplyBody::ReplyBody(bool gzip, std::size_t max_size)
    : gzip_(gzip), max_size_(max_size) {}

ReplyBody::~ReplyBody() {
  if (stream_ready_) {
    inflateEnd(&stream_);
  }
}

bool ReplyBody::Append(std::string_view bytes) {
  if (!failure_.empty()) {
    return false;
  }
  if (gzip_) {
    return Inflate(bytes);
  }
  if (bytes.size() > max_size_ - body_.size()) {
    failure_ = TooLarge(max_size_);
    return false;
  }
  body_.append(bytes);
  return true;
}

bool ReplyBody::Inflate(std::string_view bytes) {
  if (!stream_ready_) {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      failure_ = "gzip: cannot start decompressing";
      return false;
    }
    stream_ready_ = true;
  }
  char out[16384];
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
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = sizeof out;
      rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        failure_ = kCorruptGzip;
        return false;
      }
      const std::size_t produced = sizeof out - stream_.avail_out;
      if (produced > max_size_ - body_.size()) {
        failure_ = TooLarge(max_size_);
        return false;
      }
      body_.append(out, produced);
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
        failure_ = kCorruptGzip;
        return false;
      }
    } else if (used == 0 && stream_.avail_in > 0) {
      failure_ = kCorruptGzip;
      return false;
    }
  }
  return true;
}

Result<std::string> ReplyBody::Finish() {
  if (!failure_.empty()) {
    return Error{failure_};
  }
  if (inside_member_) {
    return Error{kTruncatedGzip};
  }
  return std::move(body_);
}

}  // namespace kelvara
