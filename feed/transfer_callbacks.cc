#include "feed/transfer_callbacks.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "feed/redirect_policy.h"
#include "feed/result.h"
#include "unicode/ascii.h"

namespace kelvara {
namespace {

// The largest value libcurl keeps for a Content-Length (its curl_off_t).
constexpr std::uint64_t kMaxContentLength = INT64_MAX;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The end of a header block: refuses a body stated to be longer than the
// bound before any of it is read. A gzip body's stated length is the
// compressed one, which says nothing of the size it inflates to.
[[nodiscard]] bool EndHeaderBlock(Exchange& ex) {
  ReplyState& reply = ex.reply;
  const long status = ex.Status();
  if (status < 200) {
    return true;  // an interim reply: the next status line follows
  }
  reply.headers_ended = true;
  if (reply.content_length && *reply.content_length > ex.BodyRoom() &&
      status != 204 && status != 304 && !ex.Inflates()) {
    reply.failure = ReplyBodyTooLarge(ex.settings.max_body);
    return false;
  }
  return true;
}

// Takes one "Name: value" line of a header block.
[[nodiscard]] bool TakeField(ReplyState& reply, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return true;
  }
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  // The first of several lines with the same name counts.
  if (EqualsIgnoringAsciiCase(name, "Location") && !reply.location) {
    reply.location.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Encoding") &&
      !reply.content_encoding) {
    reply.content_encoding.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
    // Sizes the body's buffer and refuses a body too large at once; libcurl
    // itself holds the transfer to the stated length, reading the last line
    // its own way, so every line must state the same plain number.
    const std::optional<std::uint64_t> length = ParseContentLength(value);
    if (!length || (reply.content_length && *reply.content_length != *length)) {
      reply.failure = kInvalidContentLength;
      return false;
    }
    reply.content_length = length;
  }
  return true;
}

// Takes one header line of the reply under way. Returns false to stop the
// transfer, with the reason in reply.failure.
[[nodiscard]] bool TakeHeaderLine(Exchange& ex, std::string_view line) {
  ReplyState& reply = ex.reply;
  // Every line counts, trailers too: libcurl keeps them all.
  const std::size_t header_cap = ex.settings.max_header_bytes;
  if (line.size() > header_cap - ex.fetch.header_bytes) {
    reply.failure = ReplyHeadersTooLarge(header_cap);
    return false;
  }
  ex.fetch.header_bytes += line.size();
  if (reply.headers_ended) {
    return true;  // a trailer
  }
  if (line.starts_with("HTTP/")) {
    reply = ReplyState();  // the status code is libcurl's to parse (Status)
    if (!line.starts_with("HTTP/1.0 ") && !line.starts_with("HTTP/1.1 ")) {
      reply.failure = kUnsupportedHttpVersion;
      return false;
    }
    return true;
  }
  if (Trim(line).empty()) {
    return EndHeaderBlock(ex);
  }
  return TakeField(reply, line);
}

// Takes the next bytes of the reply's body. Returns false to stop the
// transfer, with the reason in reply.failure or the body's error().
[[nodiscard]] bool TakeBodyBytes(Exchange& ex, std::string_view bytes) {
  ReplyState& reply = ex.reply;
  if (!reply.body_started) {
    reply.body_started = true;
    reply.redirect = ex.Redirects();
    if (!reply.redirect) {
      reply.body = std::make_unique<ReplyBody>(
          ex.Inflates(), ex.settings.max_body, ex.fetch.skipped);
      if (reply.content_length) {
        reply.body->ExpectSize(static_cast<std::size_t>(
            std::min<std::uint64_t>(*reply.content_length, ex.BodyRoom())));
      }
    }
  }
  if (reply.redirect) {
    // A redirect's body is never read, but it is bounded like any other.
    if (bytes.size() > ex.BodyRoom()) {
      reply.failure = ReplyBodyTooLarge(ex.settings.max_body);
      return false;
    }
    ex.fetch.skipped += bytes.size();
    return true;
  }
  return reply.body->Append(bytes);
}

template <bool (*Take)(Exchange&, std::string_view)>
std::size_t OnBytes(char* data, std::size_t size, std::size_t count,
                    void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  try {
    return Take(ex, std::string_view(data, n)) ? n : 0;
  } catch (const std::bad_alloc&) {
    ex.reply.failure = kOutOfMemory;
    return 0;
  }
}

}  // namespace

std::string ReplyHeadersTooLarge(std::size_t max_bytes) {
  return "reply headers larger than " + std::to_string(max_bytes) + " bytes";
}

std::optional<std::uint64_t> ParseContentLength(std::string_view value) {
  std::uint64_t length = 0;
  if (value.empty()) {
    return std::nullopt;
  }
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (length > (kMaxContentLength - digit) / 10) {
      return std::nullopt;
    }
    length = length * 10 + digit;
  }
  return length;
}

std::size_t Exchange::BodyRoom() const {
  return settings.max_body - std::min(fetch.skipped, settings.max_body);
}

long Exchange::Status() const {
  long status = 0;
  curl_easy_getinfo(settings.handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool Exchange::Redirects() const {
  return IsRedirectStatus(Status()) && reply.location &&
         !reply.location->empty();
}

bool Exchange::Inflates() const {
  return settings.gzip_offered && !Redirects() && reply.content_encoding &&
         EqualsIgnoringAsciiCase(*reply.content_encoding, "gzip");
}

std::size_t OnHeaderBytes(char* data, std::size_t size, std::size_t count,
                          void* user) {
  return OnBytes<TakeHeaderLine>(data, size, count, user);
}

std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count,
                        void* user) {
  return OnBytes<TakeBodyBytes>(data, size, count, user);
}

curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/,
                           curl_sockaddr* address) {
  const int fd = socket(address->family, address->socktype, address->protocol);
  if (fd < 0) {
    static_cast<Exchange*>(user)->socket_errno = errno;
    return CURL_SOCKET_BAD;
  }
  return fd;
}

}  // namespace kelvara
