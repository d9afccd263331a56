// The rate request: where it goes, the browser-like headers it carries, and how
// it travels (trusted roots, bounds). Stateless; each call builds a new
// transport.
#ifndef KELVARA_FEED_RATE_REQUEST_H_
#define KELVARA_FEED_RATE_REQUEST_H_

#include <string>
#include <vector>

#include "feed/https_transport.h"
#include "feed/result.h"

namespace kelvara {

// Where and how the rate request travels. Start-up builds it from the
// build-time settings (DefaultFeedConfig); tests build one for a loopback
// server.
struct FeedConfig {
  std::string api_host;    // host, or host:port
  std::string web_origin;  // "https://" and a host name, no trailing slash
  TransportConfig transport;
};

// The configuration of this build (app/built_in_settings.cc): the API host,
// the web origin, the
// built-in roots and the standard bounds (10 s to connect, 30 s in all, 64 MiB
// of body).
FeedConfig DefaultFeedConfig();

// "https://" + api_host + "/exchanges/ns/getLatest".
std::string GetLatestUrl(const FeedConfig& config);

// Sends the rate request and returns the reply body as read (decompressed),
// whatever the status. Errors: the transport's, `Post "<url>": <cause>`.
Result<std::string> FetchLatestBody(const FeedConfig& config);

// The fifteen headers of the rate request, in the order the program sets them.
std::vector<HttpHeader> RateRequestHeaders(const FeedConfig& config);

}  // namespace kelvara

#endif  // KELVARA_FEED_RATE_REQUEST_H_
