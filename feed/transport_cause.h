// The transport's table of causes: what a failed transfer's log line says
// happened, from what libcurl, the callbacks and the TLS layer saw. Each cause
// names what happened as the user can act on it ("connection refused",
// "certificate is not valid for localhost"), never only libcurl's code.
// All functions are pure and thread-safe (ErrnoText quotes the C library's
// messages, in the locale the program never changes).
#ifndef KELVARA_FEED_TRANSPORT_CAUSE_H_
#define KELVARA_FEED_TRANSPORT_CAUSE_H_

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "feed/tls_peer.h"

namespace kelvara {

inline constexpr char kRenegotiationRefused[] =
    "server asked to renegotiate the TLS session, which is refused";
inline constexpr char kKeyUpdateClose[] =
    "connection closed by the server during its TLS key updates";

// What is known of a transfer when libcurl returns `code`, not CURLE_OK.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  // libcurl's error buffer, empty when it wrote none.
  std::string_view detail = {};
  // The errno libcurl saw last (CURLINFO_OS_ERRNO); 0 for none.
  long os_errno = 0;
  // The errno of a socket that could not be made; 0 for none.
  int socket_errno = 0;
  // The certificate verification result (CURLINFO_SSL_VERIFYRESULT).
  long verify_result = 0;
  // The TLS handshake had completed when the transfer ended.
  bool connected = false;
  // The request's host, as its certificate must name it.
  std::string_view host = {};
  // Why a callback stopped the transfer: its own text, or the body's error;
  // empty when none did.
  std::string_view callback_failure = {};
  // The bound on header bytes, which the cause names.
  std::size_t max_header_bytes = 0;
  TlsPeerEvents tls = {};
};

// The cause of `failure`, without the "Post <url>: " that the transport puts
// before it. Any text quoted from the reply is cut (ErrorToken).
std::string TransferCause(const TransferFailure& failure);

// `os_errno`'s text as a cause: the C library's message for it, starting in
// lower case ("too many open files").
std::string ErrnoText(long os_errno);

}  // namespace kelvara

#endif  // KELVARA_FEED_TRANSPORT_CAUSE_H_
