// The header lines of the transport's requests: canonical names, the wire
// order, and whether the transport offers gzip itself. Pure and thread-safe.
#ifndef KELVARA_FEED_REQUEST_HEADERS_H_
#define KELVARA_FEED_REQUEST_HEADERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

struct HttpHeader {
  std::string name;
  std::string value;
};

// The header lines of a request, as the transport sends them after Host.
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

// The lines a request sends for `headers`. A POST sends "Content-Length: 0"
// before them, a GET nothing in its place.
RequestHeaderLines BuildRequestHeaders(const std::vector<HttpHeader>& headers);

// `name` in canonical form: upper case at the start and after each hyphen,
// lower case elsewhere ("sec-ch-ua" -> "Sec-Ch-Ua", "DNT" -> "Dnt").
std::string CanonicalHeaderName(std::string_view name);

}  // namespace kelvara

#endif  // KELVARA_FEED_REQUEST_HEADERS_H_
