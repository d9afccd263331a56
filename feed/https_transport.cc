#include "feed/https_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>  // unsetenv

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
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

// The settings of the request under way, fixed before it is sent.
struct RequestSettings {
  CURL* handle = nullptr;
  // The transport asked for gzip itself, so a gzip body is decompressed.
  bool gzip_offered = true;
  std::size_t max_body = 0;
};

// What the reply to one request has told so far. Reset at each status line,
// so interim 1xx replies leave nothing behind.
struct ReplyState {
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::size_t> content_length;
  // The final reply's header block has ended: any later line the header
  // callback sees is a trailer, which changes nothing.
  bool headers_ended = false;
  bool body_started = false;
  bool redirect = false;
  // Bytes of a redirect's body, skipped unread but counted against the bound.
  std::size_t skipped = 0;
  std::unique_ptr<ReplyBody> body;
  // Why a callback stopped the transfer; empty when none did.
  std::string failure;
};

// One request and its reply, as the libcurl callbacks see them.
struct Exchange {
  RequestSettings settings;
  ReplyState reply;

  // The reply's status code, as libcurl read it from the status line.
  long Status() const {
    long status = 0;
    curl_easy_getinfo(settings.handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Whether the reply is a redirect to follow: a redirect status with a
  // Location that is not empty. A redirect without one is the final reply.
  bool Redirects() const {
    return IsRedirectStatus(Status()) && reply.location &&
           !reply.location->empty();
  }

  // Whether the body is decompressed on its way in: a gzip body that the
  // transport asked for, unless it belongs to a redirect, which is not read.
  bool Inflates() const {
    return settings.gzip_offered && !Redirects() && reply.content_encoding &&
           EqualsIgnoringAsciiCase(*reply.content_encoding, "gzip");
  }
};

// Takes one header line of the reply under way. Returns false to stop the
// transfer, with the reason in reply.failure.
[[nodiscard]] bool TakeHeaderLine(Exchange& ex, std::string_view line) {
  ReplyState& reply = ex.reply;
  if (reply.headers_ended) {
    return true;  // a trailer
  }
  if (line.starts_with("HTTP/")) {
    reply = ReplyState();  // the status code is libcurl's to parse (Status)
    return true;
  }
  if (Trim(line).empty()) {
    const long status = ex.Status();
    if (status < 200) {
      return true;  // an interim reply: the next status line follows
    }
    reply.headers_ended = true;
    // A body stated to be longer than the bound is refused before any of it
    // is read; a gzip body's stated length is the compressed one, which says
    // nothing of the size it inflates to.
    if (reply.content_length && *reply.content_length > ex.settings.max_body &&
        status != 204 && status != 304 && !ex.Inflates()) {
      reply.failure = ReplyBodyTooLarge(ex.settings.max_body);
      return false;
    }
    return true;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return true;
  }
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  // The first of several lines with the same name counts.
  if (EqualsIgnoringAsciiCase(name, "Location") && !reply.location) {
    reply.location.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Encoding") &&
      !reply.content_encoding) {
    reply.content_encoding.emplace(value);
  }
  if (EqualsIgnoringAsciiCase(name, "Content-Length") &&
      !reply.content_length) {
    // Sizes the body's buffer and refuses a body too large at once; libcurl
    // itself holds the transfer to the stated length. A value that is not a
    // plain number is not used.
    std::size_t length = 0;
    const auto [end, ec] =
        std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) {
      reply.content_length = length;
    } else if (ec == std::errc::result_out_of_range) {
      reply.content_length = SIZE_MAX;
    }
  }
  return true;
}

// Takes the next bytes of the reply's body. Returns false to stop the
// transfer, with the reason in reply.failure or the body's error().
[[nodiscard]] bool TakeBodyBytes(Exchange& ex, std::string_view bytes) {
  ReplyState& reply = ex.reply;
  if (!reply.body_started) {
    reply.body_started = true;
    reply.redirect = ex.Redirects();
    if (!reply.redirect) {
      reply.body =
          std::make_unique<ReplyBody>(ex.Inflates(), ex.settings.max_body);
      if (reply.content_length) {
        reply.body->ExpectSize(*reply.content_length);
      }
    }
  }
  if (reply.redirect) {
    // A redirect's body is never read, but it is bounded like any other.
    if (bytes.size() > ex.settings.max_body - reply.skipped) {
      reply.failure = ReplyBodyTooLarge(ex.settings.max_body);
      return false;
    }
    reply.skipped += bytes.size();
    return true;
  }
  return reply.body->Append(bytes);
}

// libcurl's header and body callbacks, over the two steps above. They return
// to libcurl's C frames: nothing may be thrown through them, so running out of
// memory stops the transfer like any other failure.
template <bool (*Take)(Exchange&, std::string_view)>
std::size_t OnBytes(char* data, std::size_t size, std::size_t count,
                    void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  try {
    return Take(ex, std::string_view(data, n)) ? n : 0;
  } catch (const std::bad_alloc&) {
    ex.reply.failure = kOutOfMemory;
    return 0;
  }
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
  std::sort(
      set.begin(), set.end(),
      [](const HttpHeader& a, const HttpHeader& b) { return a.name < b.name; });
  RequestHeaderLines out;
  for (const HttpHeader& header : set) {
    if (header.name == "User-Agent") {
      out.user_agent = header.value;
    } else if (header.name != "Content-Length") {
      out.gzip_offered = out.gzip_offered && header.name != "Accept-Encoding";
      out.lines.push_back(header.name + ": " + header.value);
    }
  }
  if (out.gzip_offered) {
    out.lines.push_back("Accept-Encoding: gzip");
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
  // Why the handle could not be set up; every Post fails with it.
  std::string setup_failure;

  Result<std::string> Run(std::string url,
                          const std::vector<HttpHeader>& headers);
  // Sends one request to `url`, the POST or the GET, within `remaining`.
  [[nodiscard]] CURLcode Perform(const std::string& url,
                                 curl_slist* header_list, bool post,
                                 std::chrono::milliseconds remaining);
  std::string Cause(CURLcode code, const std::string& url);
  [[nodiscard]] bool Configure();
};

HttpsTransport::HttpsTransport(TransportConfig config)
    : impl_(std::make_unique<Impl>()) {
  InitHttpsLibraries();
  impl_->config = config;
  impl_->handle.reset(curl_easy_init());
  if (!impl_->handle) {
    impl_->setup_failure = kOutOfMemory;
  } else if (!impl_->Configure()) {
    impl_->handle.reset();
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
  set(CURLOPT_SSL_CTX_DATA, "SSL_CTX_DATA", &store);
  // A name lookup still under way when the fetch ends (the threaded resolver
  // runs it in a thread of its own) is left behind rather than waited for, so
  // that the lookup counts against the time bounds like the rest.
  set(CURLOPT_QUICK_EXIT, "QUICK_EXIT", 1L);
  set(CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", OnBytes<TakeHeaderLine>);
  set(CURLOPT_HEADERDATA, "HEADERDATA", &exchange);
  set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", OnBytes<TakeBodyBytes>);
  set(CURLOPT_WRITEDATA, "WRITEDATA", &exchange);
  return setup_failure.empty();
}

Result<std::string> HttpsTransport::Post(
    const std::string& url, const std::vector<HttpHeader>& headers) {
  return impl_->Run(url, headers);
}

Result<std::string> HttpsTransport::Impl::Run(
    std::string url, const std::vector<HttpHeader>& headers) {
  // An error names the method of the caller's request, which is a POST even
  // when a redirect has turned it into a GET, and the URL of the request that
  // failed.
  const auto fail = [&url](const std::string& cause) {
    return Error{"Post \"" + url + "\": " + cause};
  };
  if (!handle) {
    return fail(setup_failure);
  }
  const RequestHeaderLines wire = BuildRequestHeaders(headers);
  // "Expect:" keeps libcurl from adding the line at all; an empty request sends
  // no body.
  CurlList post_list;
  CurlList get_list;
  bool listed = Append(post_list, "Content-Length: 0");
  for (const std::string& line : wire.lines) {
    listed = listed && Append(post_list, line) && Append(get_list, line);
  }
  listed =
      listed && Append(post_list, "Expect:") && Append(get_list, "Expect:");
  if (!listed) {
    return fail(std::string(kOutOfMemory));
  }
  curl_easy_setopt(handle.get(), CURLOPT_USERAGENT,
                   wire.user_agent.empty() ? nullptr : wire.user_agent.c_str());
  exchange.settings.gzip_offered = wire.gzip_offered;
  exchange.settings.max_body = config.bounds.max_body;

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
        Perform(url, (post ? post_list : get_list).get(), post, remaining);
    if (code != CURLE_OK) {
      return fail(Cause(code, url));
    }
    if (!exchange.Redirects()) {
      if (!exchange.reply.body) {
        return std::string();  // no body bytes at all
      }
      Result<std::string> body = exchange.reply.body->Finish();
      if (!body.ok()) {
        return fail(body.error().text);
      }
      return body;
    }
    if (request == kMaxRequests) {
      return fail(kTooManyRedirects);
    }
    // The Location may be relative to the URL that answered.
    const std::string& location = *exchange.reply.location;
    CurlUrl resolved(curl_url());
    char* next = nullptr;
    if (!resolved ||
        curl_url_set(resolved.get(), CURLUPART_URL, url.c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(resolved.get(), CURLUPART_URL, location.c_str(), 0) !=
            CURLUE_OK ||
        curl_url_get(resolved.get(), CURLUPART_URL, &next, 0) != CURLUE_OK) {
      return fail("bad redirect location \"" + location + "\"");
    }
    url = CurlText(next).get();
    const long status = exchange.Status();
    post = post && status != 301 && status != 302 && status != 303;
  }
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
  error_buffer[0] = '\0';
  if (!store) {
    store.emplace(config.roots);
  }
  return curl_easy_perform(h);
}

std::string HttpsTransport::Impl::Cause(CURLcode code, const std::string& url) {
  CURL* h = handle.get();
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  switch (code) {
    case CURLE_WRITE_ERROR:
      if (!exchange.reply.failure.empty()) {
        return exchange.reply.failure;
      }
      if (exchange.reply.body && !exchange.reply.body->error().empty()) {
        return exchange.reply.body->error();
      }
      break;
    case CURLE_OUT_OF_MEMORY:
      return std::string(kOutOfMemory);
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
