/*
 * Classifies reply statuses and takes URLs apart for a caller that follows redirects; it sends
 * nothing itself. URL work goes through libcurl's URL parser, with a fresh handle for each call,
 * and a parse failure comes back as an empty optional or false.
 */
#include "feed/redirect_policy.h"

#include <curl/curl.h>

#include <memory>

#include "unicode/ascii.h"

namespace kelvara {
namespace {

// Handles and strings from libcurl need different release functions; the overloads let one deleter
// serve both.
struct CurlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;

// The `part` of the URL in `parsed`; nothing when it has none.
std::optional<std::string> UrlPart(CURLU* parsed, CURLUPart part,
                                   unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(parsed, part, &text, flags) != CURLUE_OK) {
    return std::nullopt;
  }
  // Owned before the copy, so the text is freed even if building the string throws.
  const CurlText owned(text);
  return std::string(owned.get());
}

}  // namespace

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

bool KeepsMethod(long status) { return status == 307 || status == 308; }

std::optional<RedirectTarget> ResolveLocation(const std::string& base,
                                              const std::string& location) {
  const CurlUrl resolved(curl_url());
  // The base must be set first: setting a URL on a handle that already holds one resolves a
  // relative reference against it. From a base path /a/b, the location "c" leads to /a/c.
  if (!resolved ||
      curl_url_set(resolved.get(), CURLUPART_URL, base.c_str(), 0) !=
          CURLUE_OK ||
      curl_url_set(resolved.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  std::optional<std::string> url = UrlPart(resolved.get(), CURLUPART_URL);
  std::optional<std::string> scheme = UrlPart(resolved.get(), CURLUPART_SCHEME);
  if (!url || !scheme) {
    return std::nullopt;
  }
  // Lower case lets a caller compare the scheme exactly, however the Location spelled it.
  for (char& c : *scheme) {
    c = AsciiToLower(c);
  }
  return RedirectTarget{std::move(*url), std::move(*scheme)};
}

bool HasOtherScheme(const std::string& url) {
  const CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  const std::optional<std::string> scheme =
      UrlPart(parsed.get(), CURLUPART_SCHEME);
  return scheme && !EqualsIgnoringAsciiCase(*scheme, "https");
}

std::optional<std::string> UrlHost(const std::string& url) {
  const CurlUrl parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // An international name as a certificate holds it, in its ASCII form, where
  // this libcurl knows how to make it.
  std::optional<std::string> host =
      UrlPart(parsed.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  // The ASCII form can fail, as in a libcurl built without international name support; the host is
  // then taken as written.
  if (!host) {
    host = UrlPart(parsed.get(), CURLUPART_HOST);
  }
  if (!host) {
    return std::nullopt;
  }
  // "[::1]" becomes "::1". The size test keeps a lone bracket from counting as both ends.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  // Removes one final dot only; an empty host is left alone, since back() needs a character.
  if (!host->empty() && host->back() == '.') {
    host->pop_back();
  }
  return host;
}

}  // namespace kelvara
