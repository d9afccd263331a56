#include "feed/https_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>  // unsetenv

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "feed/error_token.h"
#include "feed/redirect_policy.h"
#include "feed/tls_peer.h"
#include "feed/transfer_callbacks.h"
#include "feed/transport_cause.h"

namespace kelvara {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

// Appends `line` to `list`; false when memory ran out (the list stays intact).
[[nodiscard]] bool Append(CurlList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) {
    return false;
  }
  if (!list) {
    list.reset(head);
  }
  return true;
}

// The two header lists of a fetch: the POST's, and the GET's for a 301, 302
// or 303, which carries no Content-Length.
struct HeaderLists {
  CurlList post;
  CurlList get;

  // Fills both from `wire`; false when memory ran out. "Expect:" keeps libcurl
  // from adding the line at all; an empty request sends no body.
  [[nodiscard]] bool Fill(const RequestHeaderLines& wire) {
    bool listed = Append(post, "Content-Length: 0");
    for (const std::string& line : wire.lines) {
      listed = listed && Append(post, line) && Append(get, line);
    }
    return listed && Append(post, "Expect:") && Append(get, "Expect:");
  }
};

// The text of an error of the request to `url`, which may have come from a
// reply's Location and is cut like any text taken from a reply.
Error RequestError(const std::string& url, std::string_view cause) {
  std::string text = "Post \"" + ErrorToken(url) + "\": ";
  text += cause;
  return Error{std::move(text)};
}

// The error of a fetch that ran out of memory: the bare cause when even the
// text that names the URL cannot be built.
Error OutOfMemoryError(const std::string& url) {
  try {
    return RequestError(url, kOutOfMemory);
  } catch (const std::bad_alloc&) {
    return Error{std::string(kOutOfMemory)};  // short enough to need no heap
  }
}

}  // namespace

void InitHttpsLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    unsetenv("SSLKEYLOGFILE");
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct HttpsTransport::Impl {
  TransportConfig config;
  // The store inside is built on the first TLS handshake, so a run that sends
  // nothing parses no certificate. Declared before the handle, though
  // OpenSSL's own reference would keep the store alive for the handle's
  // connections anyway.
  TlsPeer peer;
  CurlHandle handle;
  Exchange exchange;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Why the handle could not be set up; every Post fails with it.
  std::string setup_failure;

  Result<std::string> Run(std::string url,
                          const std::vector<HttpHeader>& headers);
  // Sends one request to `url`, the POST or the GET, within `remaining`.
  [[nodiscard]] CURLcode Perform(const std::string& url,
                                 curl_slist* header_list, bool post,
                                 std::chrono::milliseconds remaining);
  // The final reply's body, or the cause of its failure.
  Result<std::string> FinalBody();
  std::string Cause(CURLcode code);
  [[nodiscard]] bool Configure();
};

HttpsTransport::HttpsTransport(TransportConfig config)
    : impl_(new (std::nothrow) Impl()) {
  // Running out of memory here fails every Post instead of throwing.
  InitHttpsLibraries();
  if (!impl_) {
    return;
  }
  impl_->config = config;
  impl_->handle.reset(curl_easy_init());
  try {
    if (!impl_->handle) {
      impl_->setup_failure = kOutOfMemory;
    } else if (!impl_->Configure()) {
      impl_->handle.reset();
    }
  } catch (const std::bad_alloc&) {
    impl_->handle.reset();
    impl_->setup_failure = kOutOfMemory;
  }
}

HttpsTransport::~HttpsTransport() = default;

bool HttpsTransport::Impl::Configure() {
  CURL* h = handle.get();
  exchange.settings.handle = h;
  // Each setting is checked: a libcurl that refuses one would otherwise send a
  // weaker request than this one (any protocol, any peer) without a word.
  const auto check = [&](CURLcode code, const char* name) {
    if (code != CURLE_OK && setup_failure.empty()) {
      setup_failure =
          std::string("cannot set ") + name + ": " + curl_easy_strerror(code);
    }
  };
  const auto set = [&](CURLoption option, const char* name, auto value) {
    check(curl_easy_setopt(h, option, value), name);
  };
  // A libcurl built without proxies (the static build's) knows neither proxy
  // option, and has no proxy to turn off.
  const auto set_proxy = [&](CURLoption option, const char* name,
                             const char* value) {
    const CURLcode code = curl_easy_setopt(h, option, value);
    if (code != CURLE_UNKNOWN_OPTION) {
      check(code, name);
    }
  };
  set(CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
  set(CURLOPT_ERRORBUFFER, "ERRORBUFFER", error_buffer);
  set(CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", "https");
  set(CURLOPT_HTTP_VERSION, "HTTP_VERSION",
      static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 0L);
  // An empty proxy turns proxies off, the environment's included.
  set_proxy(CURLOPT_PROXY, "PROXY", "");
  set_proxy(CURLOPT_NOPROXY, "NOPROXY", "*");
  set(CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", 1L);
  set(CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST", 2L);
  // This libcurl otherwise loads its built-in CA file and path: the system's
  // roots.
  set(CURLOPT_CAINFO, "CAINFO", nullptr);
  set(CURLOPT_CAPATH, "CAPATH", nullptr);
  set(CURLOPT_CA_CACHE_TIMEOUT, "CA_CACHE_TIMEOUT", 0L);
  set(CURLOPT_SSL_CTX_FUNCTION, "SSL_CTX_FUNCTION", OnSslContext);
  set(CURLOPT_SSL_CTX_DATA, "SSL_CTX_DATA", &peer);
  // A name lookup still under way when the fetch ends (the threaded resolver
  // runs it in a thread of its own) is left behind rather than waited for, so
  // that the lookup counts against the time bounds like the rest.
  set(CURLOPT_QUICK_EXIT, "QUICK_EXIT", 1L);
  set(CURLOPT_OPENSOCKETFUNCTION, "OPENSOCKETFUNCTION", OnOpenSocket);
  set(CURLOPT_OPENSOCKETDATA, "OPENSOCKETDATA", &exchange);
  set(CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", OnHeaderBytes);
  set(CURLOPT_HEADERDATA, "HEADERDATA", &exchange);
  set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", OnBodyBytes);
  set(CURLOPT_WRITEDATA, "WRITEDATA", &exchange);
  return setup_failure.empty();
}

Result<std::string> HttpsTransport::Post(
    const std::string& url, const std::vector<HttpHeader>& headers) {
  // Nothing is thrown past this point: whatever runs out of memory on the
  // way (the header lines, the URLs, the trust store) ends as an error.
  try {
    if (!impl_) {
      return OutOfMemoryError(url);
    }
    return impl_->Run(url, headers);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError(url);
  }
}

Result<std::string> HttpsTransport::Impl::Run(
    std::string url, const std::vector<HttpHeader>& headers) {
  // An error names the method of the caller's request, which is a POST even
  // when a redirect has turned it into a GET, and the URL of the request that
  // failed.
  const auto fail = [&url](std::string_view cause) {
    return RequestError(url, cause);
  };
  if (!handle) {
    return fail(setup_failure);
  }
  // Other schemes are refused here, so that libcurl's code for them means a
  // reply it would not read (see TransferCause).
  if (HasOtherScheme(url)) {
    return fail(kUnsupportedScheme);
  }
  const RequestHeaderLines wire = BuildRequestHeaders(headers);
  HeaderLists lists;
  if (!lists.Fill(wire)) {
    return fail(kOutOfMemory);
  }
  curl_easy_setopt(handle.get(), CURLOPT_USERAGENT,
                   wire.user_agent.empty() ? nullptr : wire.user_agent.c_str());
  exchange.settings.gzip_offered = wire.gzip_offered;
  exchange.settings.max_body = config.bounds.max_body;
  exchange.settings.max_header_bytes = config.bounds.max_header_bytes;
  exchange.fetch = FetchCharges();

  const Clock::time_point deadline = Clock::now() + config.bounds.total;
  bool post = true;
  for (int request = 1;; ++request) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              Clock::now());
    if (remaining.count() <= 0) {
      return fail("timed out");
    }
    const CURLcode code =
        Perform(url, (post ? lists.post : lists.get).get(), post, remaining);
    if (code != CURLE_OK) {
      return fail(Cause(code));
    }
    if (!exchange.Redirects()) {
      Result<std::string> body = FinalBody();
      return body.ok() ? std::move(body) : fail(body.error().text);
    }
    if (request == kMaxRequests) {
      return fail(kTooManyRedirects);
    }
    // The Location may be relative to the URL that answered.
    const std::string& location = *exchange.reply.location;
    std::optional<RedirectTarget> next = ResolveLocation(url, location);
    if (!next) {
      return fail("bad redirect location \"" + ErrorToken(location) + "\"");
    }
    url = std::move(next->url);
    if (next->scheme != "https") {
      return fail(kUnsupportedScheme);
    }
    post = post && KeepsMethod(exchange.Status());
  }
}

Result<std::string> HttpsTransport::Impl::FinalBody() {
  if (!exchange.reply.body) {
    return std::string();  // no body bytes at all
  }
  return exchange.reply.body->Finish();
}

CURLcode HttpsTransport::Impl::Perform(const std::string& url,
                                       curl_slist* header_list, bool post,
                                       std::chrono::milliseconds remaining) {
  CURL* h = handle.get();
  if (post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(
      h, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::min(remaining, config.bounds.connect).count()));
  exchange.reply = ReplyState();
  exchange.socket_errno = 0;
  error_buffer[0] = '\0';
  peer.host = UrlHost(url).value_or(std::string());
  peer.events = TlsPeerEvents();
  if (!peer.store) {
    peer.store.emplace(config.roots);
  }
  if (peer.store->get() == nullptr) {
    peer.store.reset();  // tried again by the next request
    return CURLE_OUT_OF_MEMORY;
  }
  return curl_easy_perform(h);
}

std::string HttpsTransport::Impl::Cause(CURLcode code) {
  CURL* h = handle.get();
  TransferFailure failure;
  failure.code = code;
  failure.detail = error_buffer;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &failure.os_errno);
  failure.socket_errno = exchange.socket_errno;
  failure.verify_result = X509_V_OK;
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &failure.verify_result);
  curl_off_t connected = 0;
  curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &connected);
  failure.connected = connected != 0;
  failure.host = peer.host;
  failure.callback_failure = exchange.reply.failure;
  if (failure.callback_failure.empty() && exchange.reply.body) {
    failure.callback_failure = exchange.reply.body->error();
  }
  failure.max_header_bytes = config.bounds.max_header_bytes;
  failure.tls = peer.events;
  return TransferCause(failure);
}

}  // namespace kelvara
