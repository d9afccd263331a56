/*
 * Collapses the given headers by canonical name, sorts them, then formats them, diverting
 * User-Agent to its own field and dropping Content-Length.
 */
#include "feed/request_headers.h"

#include <algorithm>
#include <utility>

#include "unicode/ascii.h"

namespace kelvara {

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? AsciiToUpper(c) : AsciiToLower(c);
    // Updated after the character is written, so a hyphen raises the one that follows it.
    upper = c == '-';
  }
  return out;
}

RequestHeaderLines BuildRequestHeaders(const std::vector<HttpHeader>& headers) {
  // Later settings of a name replace earlier ones; the wire order is by
  // canonical name.
  std::vector<HttpHeader> set;
  for (const HttpHeader& header : headers) {
    std::string name = CanonicalHeaderName(header.name);
    auto same = std::find_if(set.begin(), set.end(), [&](const HttpHeader& h) {
      return h.name == name;
    });
    if (same != set.end()) {
      same->value = header.value;
    } else {
      set.push_back({std::move(name), header.value});
    }
  }
  // Names are unique by now, so the unstable sort has no ties to reorder.
  std::sort(
      set.begin(), set.end(),
      [](const HttpHeader& a, const HttpHeader& b) { return a.name < b.name; });
  RequestHeaderLines out;
  for (const HttpHeader& header : set) {
    // Exact comparison is enough, since names in `set` are canonical.
    if (header.name == "User-Agent") {
      out.user_agent = header.value;
    } else if (header.name != "Content-Length") {
      // Stays false once cleared; an Accept-Encoding with an empty value clears it too.
      out.gzip_offered = out.gzip_offered && header.name != "Accept-Encoding";
      out.lines.push_back(header.name + ": " + header.value);
    }
  }
  if (out.gzip_offered) {
    out.lines.push_back("Accept-Encoding: gzip");
  }
  return out;
}

}  // namespace kelvara
