// The rate feed: GetLatest, the one request of a run, which hands the bank's
// reply records (feed/rate_records.h) on as they are decoded: where it goes,
// the browser-like headers it carries and how it travels (trusted roots,
// bounds). Stateless; each call builds a new transport.
#ifndef KELVARA_FEED_RATE_FEED_H_
#define KELVARA_FEED_RATE_FEED_H_

#include <optional>
#include <string>

#include "feed/https_transport.h"
#include "feed/rate_records.h"
#include "feed/result.h"

namespace kelvara {

// Where and how the rate request travels. Start-up takes the build's
// (DefaultFeedConfig, app/built_in_settings.h); tests build one for a loopback
// server.
struct FeedConfig {
  std::string api_host;    // host, or host:port
  std::string web_origin;  // "https://" and a host name, no trailing slash
  TransportConfig transport;
};

// The rate request's URL: "https://" + api_host + "/exchanges/ns/getLatest",
// as the fetch's errors name it.
std::string RateRequestUrl(const FeedConfig& config);

// Sends the rate request, a POST with no body to RateRequestUrl(config) with
// the fifteen browser-like headers, and returns
// the reply body as read (decompressed), whatever the status. The transport
// writes the headers in its wire order (HttpsTransport::Post): Host,
// User-Agent, one Content-Length, the others sorted by name, Accept-Encoding.
// Errors: the transport's, `Post "<url>": <cause>`.
Result<std::string> FetchLatestBody(const FeedConfig& config);

// Fetches and decodes the latest rates, handing the records to `records` as
// they are decoded, in the reply's order (possibly none), so that a big reply
// is never held twice, as body and as records: `records` is handed the body
// (RecordSink::HoldBody) and may keep the texts that lie in it as they lie.
// Errors: the transport's; the decoder's (a record that `records` refused
// included); "resp code is %d, body is %s" with the whole body when the reply's
// code is not 0. On error, what `records` took is to be dropped. Before the
// error of a non-zero code, which holds the whole body, is made, `records` lets
// go of the body and is handed a new data array that drops the records taken;
// the body's buffer is then given back as its text is copied into the error, so
// the two are never held whole together. Under a stack limit below 1 MiB the
// fetch runs on a thread of its own with a 1 MiB stack, joined before the body
// is decoded, so that no stack limit of the process is too small for libcurl
// and OpenSSL; the decoding, which never recurses, and every call of `records`
// run on the caller's thread.
[[nodiscard]] std::optional<Error> GetLatest(const FeedConfig& config,
                                             RecordSink& records);

}  // namespace kelvara

#endif  // KELVARA_FEED_RATE_FEED_H_
