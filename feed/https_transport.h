// HttpsTransport: HTTP/1.1 over TLS through libcurl, trusting only a given set
// of roots.
//
// The transport sends a request with browser-like headers in a fixed wire
// order (feed/request_headers.h), follows redirects itself
// (feed/redirect_policy.h: https only, at most ten requests), decompresses a
// gzip reply with zlib, bounds the time and the size of a fetch
// (feed/transfer_callbacks.h), holds each server to the identity it first
// showed (feed/tls_peer.h: no renegotiation, the host name bound into
// OpenSSL's verification), and turns every failure into one plain error text
// of the form `Post "https://host/path": connection refused`
// (feed/transport_cause.h), running out of memory included ("out of memory";
// the bare cause when even the longer text cannot be built). A URL that came
// from the reply is cut in the error text (feed/error_token.h). It never uses
// a proxy and never stores cookies. One transport serves one thread.
//
// What it reads from outside the process: no environment variable of its own,
// and none that libcurl or OpenSSL would obey once started (proxies, CA files
// and directories, OPENSSL_CONF and SSLKEYLOGFILE have no effect; see
// InitHttpsLibraries). OpenSSL reads its CPU capability variables
// (OPENSSL_ia32cap, ...) before main: only the executable can remove them
// before that, and the program does. The name lookup, though, is the system's
// resolver and reads what that resolver reads. The static build's c-ares reads
// /etc/resolv.conf, /etc/hosts, the hosts line of /etc/nsswitch.conf, and the
// variables LOCALDOMAIN (the search domains) and RES_OPTIONS (ndots, timeout,
// attempts, rotate), which override resolv.conf; the dynamic build's glibc
// reads the same and whatever nsswitch.conf names. libcurl offers no way to
// make c-ares skip the two variables; they are the administrator's to set, as
// for any program's lookups, and the lookup stays within the connect bound.
//
// A reply whose Content-Length lines do not state one plain decimal number
// (digits only, at most 2^63 - 1, the same number on every line) fails with
// "invalid Content-Length" as soon as its header block shows it: a reply that
// may be read as two lengths is never read as either.
#ifndef KELVARA_FEED_HTTPS_TRANSPORT_H_
#define KELVARA_FEED_HTTPS_TRANSPORT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "feed/request_headers.h"
#include "feed/result.h"
#include "feed/root_bundle.h"

namespace kelvara {

// Limits of one fetch, redirects included. Tests shrink them.
struct TransportBounds {
  // Name resolution, connecting and the TLS handshake of one request together.
  std::chrono::milliseconds connect{10'000};
  // The whole fetch, from the first request to the last byte of the final
  // reply.
  std::chrono::milliseconds total{30'000};
  // The body bytes of the whole fetch, counted after decompression: the
  // bodies of redirect replies, which are skipped unread, and the final body
  // share this one bound. A reply whose stated Content-Length is larger than
  // what is left of it (for a body not decompressed) fails before any of its
  // body is read, with "reply body larger than <max_body> bytes".
  std::size_t max_body = std::size_t{64} << 20;
  // The header bytes of the whole fetch: every line of every reply, status
  // lines, interim replies, redirects and the trailers after a chunked body
  // included. Past it the fetch fails with "reply headers larger than
  // <max_header_bytes> bytes".
  std::size_t max_header_bytes = std::size_t{300} << 10;
};

struct TransportConfig {
  // The only trusted roots, sorted by subject. REQUIRES: the bytes outlive the
  // transport.
  std::span<const TrustedRoot> roots;
  TransportBounds bounds;
};

// Prepares OpenSSL and libcurl for the process. Call it once at start-up,
// before any other thread exists and before anything else touches OpenSSL or
// libcurl; later calls do nothing. It keeps the libraries from reading their
// environment: OpenSSL's configuration file (OPENSSL_CONF) is never loaded, and
// SSLKEYLOGFILE, which libcurl reads while starting, is removed from the
// environment first (the program itself never reads it). Cheap: it parses no
// certificate.
void InitHttpsLibraries();

class HttpsTransport {
 public:
  explicit HttpsTransport(TransportConfig config);
  ~HttpsTransport();

  HttpsTransport(const HttpsTransport&) = delete;
  HttpsTransport& operator=(const HttpsTransport&) = delete;

  // POSTs to `url` (https only) with no body and returns the final reply's
  // body, whatever its status, decompressed when its content encoding is gzip.
  //
  // `headers` are set in order, a later one replacing an earlier one of the
  // same name. On the wire: the request line, Host, User-Agent, one
  // "Content-Length: 0", the other headers sorted by name, then
  // "Accept-Encoding: gzip"; names in canonical spelling (Sec-Ch-Ua), values
  // unchanged. When `headers` carry an Accept-Encoding of their own, it is
  // sent among the others instead of the gzip line, and the body is returned
  // as received. A 301, 302 or 303 with a Location that is not empty is
  // followed with a GET that carries no Content-Length, a 307 or 308 with the
  // same request; a redirect without a Location is the final reply. A tenth
  // redirect in a row fails with "stopped after 10 redirects". Only the lines
  // of a reply's header block count: trailers after a chunked body never
  // change the redirect decision or the body.
  //
  // Errors: `Post "<url>": <cause>`, the URL being the failed request's (for a
  // redirect refused for its scheme, the URL it leads to), cut like any text
  // taken from a reply. The method named is
  // always Post, also when a redirect has turned the request into a GET.
  // Nothing is thrown.
  Result<std::string> Post(const std::string& url,
                           const std::vector<HttpHeader>& headers);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_HTTPS_TRANSPORT_H_
