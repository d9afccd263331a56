#include "feed/https_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>  // unsetenv

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "feed/reply_body.h"
#include "feed/trust_store.h"
#include "unicode/ascii.h"

namespace kelvara {
namespace {

constexpr int kMaxRequests = 10;
constexpr char kTooManyRedirects[] = "stopped after 10 redirects";

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;

// Appends `line` to `list`; false when memory ran out (the list stays intact).
bool Append(CurlList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) {
    return false;
  }
  if (!list) {
    list.reset(head);
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// What one request's reply has told so far. Reset at each status line, so
// interim 1xx replies leave nothing behind.
struct Exchange {
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::size_t> content_length;
  bool body_started = false;
  bool redirect = false;
  std::unique_ptr<ReplyBody> body;
  // Settings of the request, kept across Reset.
  CURL* handle = nullptr;
  bool gzip_offered = true;
  std::size_t max_body = 0;

  void Reset() {
    location.reset();
    content_encoding.reset();
    content_length.reset();
    body_started = false;
    redirect = false;
    body.reset();
  }

  // The reply's status code, as libcurl read it from the status line.
  long Status() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Whether the reply is a redirect to follow: a redirect status with a
  // Location that is not empty. A redirect without one is the final reply.
  bool Redirects() const {
    return IsRedirectStatus(Status()) && location && !location->empty();
  }
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count,
                     void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex.Reset();  // the status code is libcurl's to parse (Status)
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return n;
  }
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  // The first of several lines with the same name counts.
  if (EqualsIgnoringAsciiCase(name, "Location") && !ex.location) {
    ex.location.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Encoding") &&
      !ex.content_encoding) {
    ex.content_encoding.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Length") && !ex.content_length) {
    // Only a hint for the body's buffer: libcurl itself holds the transfer to
    // the stated length. A value that is not a plain number is not used.
    std::size_t length = 0;
    const auto [end, ec] =
        std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) {
      ex.content_length = length;
    }
  }
  return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count,
                   void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!ex.body_started) {
    ex.body_started = true;
    ex.redirect = ex.Redirects();
    const bool gzip = ex.gzip_offered && ex.content_encoding &&
                      EqualsIgnoringAsciiCase(*ex.content_encoding, "gzip");
    ex.body = std::make_unique<ReplyBody>(gzip && !ex.redirect, ex.max_body);
    if (ex.content_length && !ex.redirect) {
      ex.body->ExpectSize(*ex.content_length);
    }
  }
  if (ex.redirect) {
    return n;  // a redirect's body is never read
  }
  return ex.body->Append(std::string_view(data, n)) ? n : 0;
}

CURLcode OnSslContext(CURL* /*handle*/, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto* store = static_cast<std::optional<TrustStore>*>(user);
  // Replaces whatever store libcurl prepared: the given roots are the only ones
  // trusted.
  if (!store->has_value() || (*store)->get() == nullptr) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(ctx, (*store)->get());
  SSL_CTX_set_keylog_callback(ctx,
                              nullptr);  // no session keys leave the process
  return CURLE_OK;
}

std::string ErrnoText(long os_errno) {
  std::string text = std::strerror(static_cast<int>(os_errno));
  if (!text.empty()) {
    text[0] = AsciiToLower(text[0]);
  }
  return text;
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

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? AsciiToUpper(c) : AsciiToLower(c);
    upper = c == '-';
  }
  return out;
}

struct HttpsTransport::Impl {
  TransportConfig config;
  // Built on the first TLS handshake, so a run that sends nothing parses no
  // certificate. Declared before the handle: the handle's connections refer to
  // it until they close.
  std::optional<TrustStore> store;
  CurlHandle handle;
  Exchange exchange;
  char error_buffer[CURL_ERROR_SIZE] = {};

  Result<std::string> Run(std::string url,
                          const std::vector<HttpHeader>& headers);
  std::string Cause(CURLcode code, const std::string& url);
  void Configure();
};

HttpsTransport::HttpsTransport(TransportConfig config)
    : impl_(std::make_unique<Impl>()) {
  InitHttpsLibraries();
  impl_->config = config;
  impl_->handle.reset(curl_easy_init());
  if (impl_->handle) {
    impl_->Configure();
  }
}

HttpsTransport::~HttpsTransport() = default;

void HttpsTransport::Impl::Configure() {
  CURL* h = handle.get();
  exchange.handle = h;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                   static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy turns proxies off, the environment's included.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // This libcurl otherwise loads its built-in CA file and path: the system's
  // roots.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &store);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
}

Result<std::string> HttpsTransport::Post(
    const std::string& url, const std::vector<HttpHeader>& headers) {
  return impl_->Run(url, headers);
}

Result<std::string> HttpsTransport::Impl::Run(
    std::string url, const std::vector<HttpHeader>& headers) {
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
  std::sort(
      set.begin(), set.end(),
      [](const HttpHeader& a, const HttpHeader& b) { return a.name < b.name; });
  std::string user_agent;
  bool has_accept_encoding = false;
  std::vector<std::string> lines;
  for (const HttpHeader& header : set) {
    if (header.name == "User-Agent") {
      user_agent = header.value;
    } else if (header.name != "Content-Length") {
      has_accept_encoding =
          has_accept_encoding || header.name == "Accept-Encoding";
      lines.push_back(header.name + ": " + header.value);
    }
  }
  // Decompression is transparent only when the transport itself asked for gzip.
  exchange.gzip_offered = !has_accept_encoding;
  if (exchange.gzip_offered) {
    lines.push_back("Accept-Encoding: gzip");
  }
  // "Expect:" keeps libcurl from adding the line at all; an empty request sends
  // no body.
  lines.push_back("Expect:");

  CurlList post_list;
  CurlList get_list;
  bool listed = Append(post_list, "Content-Length: 0");
  for (const std::string& line : lines) {
    listed = listed && Append(post_list, line) && Append(get_list, line);
  }
  if (!handle || !listed) {
    return Error{"Post \"" + url + "\": out of memory"};
  }

  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_USERAGENT,
                   user_agent.empty() ? nullptr : user_agent.c_str());
  const Clock::time_point deadline = Clock::now() + config.bounds.total;
  bool post = true;
  for (int request = 1;; ++request) {
    // An error names the method of the caller's request, which is a POST even
    // when a redirect has turned it into a GET, and the URL of the request
    // that failed.
    const auto fail = [&](const std::string& cause) {
      std::string text = "Post";
      text.append(" \"").append(url).append("\": ").append(cause);
      return Error{std::move(text)};
    };
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              Clock::now());
    if (remaining.count() <= 0) {
      return fail("timed out");
    }
    if (post) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, post_list.get());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, get_list.get());
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(remaining.count()));
    curl_easy_setopt(
        h, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::min(remaining, config.bounds.connect).count()));
    exchange.Reset();
    exchange.max_body = config.bounds.max_body;
    error_buffer[0] = '\0';
    if (!store) {
      store.emplace(config.roots);
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      return fail(Cause(code, url));
    }
    if (!exchange.Redirects()) {
      if (!exchange.body) {
        return std::string();  // no body bytes at all
      }
      Result<std::string> body = exchange.body->Finish();
      if (!body.ok()) {
        return fail(body.error().text);
      }
      return body;
    }
    if (request == kMaxRequests) {
      return fail(kTooManyRedirects);
    }

    // The Location may be relative to the URL that answered.
    CurlUrl resolved(curl_url());
    char* next = nullptr;
    if (!resolved ||
        curl_url_set(resolved.get(), CURLUPART_URL, url.c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(resolved.get(), CURLUPART_URL, exchange.location->c_str(),
                     0) != CURLUE_OK ||
        curl_url_get(resolved.get(), CURLUPART_URL, &next, 0) != CURLUE_OK) {
      return fail("bad redirect location \"" + *exchange.location + "\"");
    }
    url = CurlText(next).get();
    const long status = exchange.Status();
    if (status == 301 || status == 302 || status == 303) {
      post = false;
    }
  }
}

std::string HttpsTransport::Impl::Cause(CURLcode code, const std::string& url) {
  CURL* h = handle.get();
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  switch (code) {
    case CURLE_WRITE_ERROR:
      if (exchange.body && !exchange.body->failure().empty()) {
        return exchange.body->failure();
      }
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "no such host";
    case CURLE_COULDNT_CONNECT:
      return os_errno != 0 ? ErrnoText(os_errno) : "could not connect";
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &connected);
      return connected == 0 ? "timed out while connecting"
                            : "timed out awaiting the reply";
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
      // libcurl checks the host name itself and reports a mismatch as
      // unspecified.
      const bool host_mismatch =
          verify == X509_V_OK || verify == X509_V_ERR_HOSTNAME_MISMATCH ||
          verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
          (verify == X509_V_ERR_UNSPECIFIED &&
           std::string_view(error_buffer).find("host name") !=
               std::string_view::npos);
      if (!host_mismatch) {
        return std::string("certificate verify failed: ") +
               X509_verify_cert_error_string(verify);
      }
      CurlUrl parsed(curl_url());
      char* host = nullptr;
      if (parsed &&
          curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) ==
              CURLUE_OK &&
          curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        return std::string("certificate is not valid for ") +
               CurlText(host).get();
      }
      return "certificate is not valid for this host";
    }
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the whole body arrived";
    case CURLE_GOT_NOTHING:
      return "server closed the connection without replying";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return os_errno != 0 ? ErrnoText(os_errno) : "connection lost";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported protocol scheme";
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    default:
      break;
  }
  std::string text = curl_easy_strerror(code);
  if (error_buffer[0] != '\0') {
    text.append(" (").append(error_buffer).append(")");
  }
  return text;
}

}  // namespace kelvara
