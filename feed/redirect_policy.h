// The redirect policy of a fetch: which replies are followed, where to, with
// which method, and how many requests a fetch may send. Only https is spoken,
// on redirects too: a Location that leads to plain http (or any other scheme)
// ends the fetch before any request is sent there, since following it would
// send the request, and read a reply, that anyone on the way can see and
// change, after the first request took care to verify the server.
// All functions are thread-safe.
#ifndef KELVARA_FEED_REDIRECT_POLICY_H_
#define KELVARA_FEED_REDIRECT_POLICY_H_

#include <optional>
#include <string>

namespace kelvara {

// The first request and nine redirects.
inline constexpr int kMaxRequests = 10;
inline constexpr char kTooManyRedirects[] = "stopped after 10 redirects";
inline constexpr char kUnsupportedScheme[] = "unsupported protocol scheme";

// 301, 302, 303, 307 and 308: the statuses that are followed when the reply
// carries a Location that is not empty.
bool IsRedirectStatus(long status);

// Whether the request that follows a redirect with `status` is the same POST
// (307, 308) rather than a GET without a body (301, 302, 303).
bool KeepsMethod(long status);

// A redirect's target: a Location resolved against the URL that answered, and
// its scheme in lower case.
struct RedirectTarget {
  std::string url;
  std::string scheme;
};

// Where `location` leads from `base`; nothing when it is not a URL. Any scheme
// is taken here, whatever this libcurl speaks, so that the caller refuses
// every scheme but https the same way.
std::optional<RedirectTarget> ResolveLocation(const std::string& base,
                                              const std::string& location);

// Whether `url` is a URL of another scheme than https. A text that is no URL
// at all is left for libcurl to refuse.
bool HasOtherScheme(const std::string& url);

// The host of `url` as a certificate must name it: without the brackets of an
// IPv6 address and without a final dot, an international name in its ASCII
// form where this libcurl can make it. Nothing when `url` does not parse.
std::optional<std::string> UrlHost(const std::string& url);

}  // namespace kelvara

#endif  // KELVARA_FEED_REDIRECT_POLICY_H_
