/*
 * Turns a FeedConfig into one POST and sends it through a transport built for that call. The URL
 * and the headers are made afresh from the configuration, and the transport's result, reply or
 * error, is returned as it comes.
 */
#include "feed/rate_request.h"

#include "feed/root_bundle.h"

namespace kelvara {
namespace {

// Starts with a slash because it is appended straight to api_host.
constexpr char kPath[] = "/exchanges/ns/getLatest";
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) "
    "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76";
constexpr char kSecChUa[] =
    "\"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft "
    "Edge\";v=\"116\"";

}  // namespace

// Origin takes web_origin as it stands and Referer adds the slash, so a web_origin ending in a
// slash would give Referer two.
std::vector<HttpHeader> RateRequestHeaders(const FeedConfig& config) {
  return {
      {"Accept", "*/*"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"Connection", "keep-alive"},
      {"Content-Length", "0"},
      {"DNT", "1"},
      {"Origin", config.web_origin},
      {"Referer", config.web_origin + "/"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-site"},
      {"User-Agent", kUserAgent},
      {"sec-ch-ua", kSecChUa},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", "\"Windows\""},
      {"Content-Type", "application/json"},
  };
}

std::string GetLatestUrl(const FeedConfig& config) {
  return "https://" + config.api_host + kPath;
}

Result<std::string> FetchLatestBody(const FeedConfig& config) {
  HttpsTransport transport(config.transport);
  return transport.Post(GetLatestUrl(config), RateRequestHeaders(config));
}

}  // namespace kelvara
