// The state of one fetch as libcurl's callbacks see it, and the bounds that
// the callbacks charge as the bytes arrive: the header bytes of the whole
// fetch, the body bytes (redirect bodies included) and the Content-Length
// check. Also the socket opener, which remembers why a socket could not be
// made. One Exchange serves one transfer at a time; not thread-safe.
#ifndef KELVARA_FEED_TRANSFER_CALLBACKS_H_
#define KELVARA_FEED_TRANSFER_CALLBACKS_H_

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/reply_body.h"

namespace kelvara {

inline constexpr char kInvalidContentLength[] = "invalid Content-Length";
// A reply that does not start with a status line (an HTTP/0.9 answer).
inline constexpr char kNoStatusLine[] = "malformed reply: no HTTP status line";
// A status line of another version than HTTP/1.0 or HTTP/1.1 ("HTTP/2 200"
// on a connection that speaks HTTP/1.1). Some builds of libcurl refuse it
// themselves, others would read it; the header callback refuses it in all.
inline constexpr char kUnsupportedHttpVersion[] =
    "reply in an HTTP version other than 1.0 and 1.1";

// The cause of a fetch whose header lines passed `max_bytes`.
std::string ReplyHeadersTooLarge(std::size_t max_bytes);

// The number a Content-Length value states, or nothing when it is not a plain
// decimal number within 2^63 - 1 (what libcurl's curl_off_t holds). libcurl
// would read more: a sign, leading white space of any kind, and the digits
// before any rubbish ("10abc", "10, 20"), so the program refuses those rather
// than read them otherwise.
std::optional<std::uint64_t> ParseContentLength(std::string_view value);

// The settings of the request under way, fixed before it is sent.
struct RequestSettings {
  CURL* handle = nullptr;
  // The transport asked for gzip itself, so a gzip body is decompressed.
  bool gzip_offered = true;
  std::size_t max_body = 0;
  std::size_t max_header_bytes = 0;
};

// What the whole fetch has taken so far, across its requests: the bounds are
// per fetch, not per request.
struct FetchCharges {
  std::size_t header_bytes = 0;
  // Bytes of redirect bodies, skipped unread but counted against the bound.
  std::size_t skipped = 0;
};

// What the reply to one request has told so far. Reset at each status line,
// so interim 1xx replies leave nothing behind.
struct ReplyState {
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::uint64_t> content_length;
  // The final reply's header block has ended: any later line the header
  // callback sees is a trailer, which changes nothing.
  bool headers_ended = false;
  bool body_started = false;
  bool redirect = false;
  std::unique_ptr<ReplyBody> body;
  // Why a callback stopped the transfer; empty when none did.
  std::string failure;
};

// One request and its reply, as the libcurl callbacks see them.
struct Exchange {
  RequestSettings settings;
  FetchCharges fetch;
  ReplyState reply;
  // The errno of the last socket that could not be made; 0 when none failed.
  // Reset before each request.
  int socket_errno = 0;

  // The body bytes the fetch has left.
  std::size_t BodyRoom() const;
  // The reply's status code, as libcurl read it from the status line.
  long Status() const;
  // Whether the reply is a redirect to follow: a redirect status with a
  // Location that is not empty. A redirect without one is the final reply.
  bool Redirects() const;
  // Whether the body is decompressed on its way in: a gzip body that the
  // transport asked for, unless it belongs to a redirect, which is not read.
  bool Inflates() const;
};

// libcurl's header and body callbacks (CURLOPT_HEADERFUNCTION and
// CURLOPT_WRITEFUNCTION, `user` an Exchange). They return to libcurl's C
// frames: nothing is thrown through them. To stop the transfer they take fewer
// bytes than offered, with the reason in reply.failure (running out of memory
// included) or in the body's error().
std::size_t OnHeaderBytes(char* data, std::size_t size, std::size_t count,
                          void* user);
std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count,
                        void* user);

// libcurl's socket opener (CURLOPT_OPENSOCKETFUNCTION, `user` an Exchange):
// makes the socket as libcurl would and, when that fails, keeps the errno,
// which libcurl itself does not report.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose,
                           curl_sockaddr* address);

}  // namespace kelvara

#endif  // KELVARA_FEED_TRANSFER_CALLBACKS_H_
