// HttpsTransport: HTTP/1.1 over TLS through libcurl, trusting only a given set
// of roots.
//
// The transport sends a request with browser-like headers in a fixed wire
// order, follows redirects itself (at most ten requests), decompresses a gzip
// reply with zlib, bounds the time and the size of a fetch, and turns every
// failure into one plain error text of the form `Post "https://host/path":
// connection refused`, running out of memory included ("out of memory"; the
// bare cause when even the longer text cannot be built). It never uses a
// proxy, never stores cookies, and reads nothing from the environment. One
// transport serves one thread.
//
// Only https is spoken, on redirects too: a Location that leads to plain http
// (or any other scheme) fails the fetch with "unsupported protocol scheme",
// before any request is sent there. Following it would send the request, and
// read a reply, that anyone on the way can see and change, after the first
// request took care to verify the server.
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

struct HttpHeader {
  std::string name;
  std::string value;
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
  // redirect refused for its scheme, the URL it leads to). The method named is
  // always Post, also when a redirect has turned the request into a GET.
  // Nothing is thrown.
  Result<std::string> Post(const std::string& url,
                           const std::vector<HttpHeader>& headers);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The header lines of a request, as Post sends them after Host.
struct RequestHeaderLines {
  // The User-Agent value; empty when no User-Agent line is sent.
  std::string user_agent;
  // "Name: value" lines in wire order: the headers given, one per canonical
  // name (the last value given wins), without User-Agent and Content-Length,
  // sorted by name; then "Accept-Encoding: gzip" when `gzip_offered`.
  std::vector<std::string> lines;
  // No Accept-Encoding was given, so the transport asks for gzip itself and
  // decompresses a gzip reply.
  bool gzip_offered = true;
};

// The lines Post sends for `headers`. A POST sends "Content-Length: 0" before
// them, a GET nothing in its place.
RequestHeaderLines BuildRequestHeaders(const std::vector<HttpHeader>& headers);

// `name` in canonical form: upper case at the start and after each hyphen,
// lower case elsewhere ("sec-ch-ua" -> "Sec-Ch-Ua", "DNT" -> "Dnt").
std::string CanonicalHeaderName(std::string_view name);

}  // namespace kelvara

#endif  // KELVARA_FEED_HTTPS_TRANSPORT_H_
