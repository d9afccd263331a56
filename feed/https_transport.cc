#include "feed/https_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>  // unsetenv

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "feed/reply_body.h"
#include "feed/trust_store.h"
#include "unicode/ascii.h"

namespace kelvara {
namespace {

constexpr int kMaxRequests = 10;
constexpr char kTooManyRedirects[] = "stopped after 10 redirects";
constexpr char kUnsupportedScheme[] = "unsupported protocol scheme";
constexpr char kInvalidContentLength[] = "invalid Content-Length";
// The largest value libcurl keeps for a Content-Length (its curl_off_t).
constexpr std::uint64_t kMaxContentLength = INT64_MAX;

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

// The number a Content-Length value states, or nothing when it is not a plain
// decimal number within kMaxContentLength. libcurl would read more: a sign,
// leading white space of any kind, and the digits before any rubbish ("10abc",
// "10, 20"), so the program refuses those rather than read them otherwise.
std::optional<std::uint64_t> ParseContentLength(std::string_view value) {
  std::uint64_t length = 0;
  if (value.empty()) {
    return std::nullopt;
  }
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (length > (kMaxContentLength - digit) / 10) {
      return std::nullopt;
    }
    length = length * 10 + digit;
  }
  return length;
}

std::string ReplyHeadersTooLarge(std::size_t max_bytes) {
  return "reply headers larger than " + std::to_string(max_bytes) + " bytes";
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
  std::size_t max_header_bytes = 0;
};

// What the whole fetch has taken so far, across its requests: the bounds are
// per fetch, not per request.
struct FetchCharges {
  std::size_t header_bytes = 0;
  // Bytes of redirect bodies, skipped unread but counted against the bound.
  std::size_t skipped = 0;
};

// What the reply to one request has told so far. Reset at each status line,
// so interim 1xx replies leave nothing behind.
struct ReplyState {
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::uint64_t> content_length;
  // The final reply's header block has ended: any later line the header
  // callback sees is a trailer, which changes nothing.
  bool headers_ended = false;
  bool body_started = false;
  bool redirect = false;
  std::unique_ptr<ReplyBody> body;
  // Why a callback stopped the transfer; empty when none did.
  std::string failure;
};

// One request and its reply, as the libcurl callbacks see them.
struct Exchange {
  RequestSettings settings;
  FetchCharges fetch;
  ReplyState reply;

  // The body bytes the fetch has left.
  std::size_t BodyRoom() const {
    return settings.max_body - std::min(fetch.skipped, settings.max_body);
  }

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
  // Every line counts, trailers too: libcurl keeps them all.
  const std::size_t header_cap = ex.settings.max_header_bytes;
  if (line.size() > header_cap - ex.fetch.header_bytes) {
    reply.failure = ReplyHeadersTooLarge(header_cap);
    return false;
  }
  ex.fetch.header_bytes += line.size();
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
    if (reply.content_length && *reply.content_length > ex.BodyRoom() &&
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
  if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
    // Sizes the body's buffer and refuses a body too large at once; libcurl
    // itself holds the transfer to the stated length, reading the last line
    // its own way, so every line must state the same plain number.
    const std::optional<std::uint64_t> length = ParseContentLength(value);
    if (!length || (reply.content_length && *reply.content_length != *length)) {
      reply.failure = kInvalidContentLength;
      return false;
    }
    reply.content_length = length;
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
      reply.body = std::make_unique<ReplyBody>(
          ex.Inflates(), ex.settings.max_body, ex.fetch.skipped);
      if (reply.content_length) {
        reply.body->ExpectSize(static_cast<std::size_t>(
            std::min<std::uint64_t>(*reply.content_length, ex.BodyRoom())));
      }
    }
  }
  if (reply.redirect) {
    // A redirect's body is never read, but it is bounded like any other.
    if (bytes.size() > ex.BodyRoom()) {
      reply.failure = ReplyBodyTooLarge(ex.settings.max_body);
      return false;
    }
    ex.fetch.skipped += bytes.size();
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
  // certificate. Declared before the handle, though OpenSSL's own reference
  // would keep it alive for the handle's connections anyway.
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
  // The final reply's body, or the cause of its failure.
  Result<std::string> FinalBody();
  std::string Cause(CURLcode code, const std::string& url);
  // The cause of a certificate that failed verification for `url`.
  std::string VerifyCause(const std::string& url);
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

namespace {

// The error of a fetch that ran out of memory: the bare cause when even the
// text that names the URL cannot be built.
Error OutOfMemoryError(const std::string& url) {
  try {
    return Error{"Post \"" + url + "\": " + std::string(kOutOfMemory)};
  } catch (const std::bad_alloc&) {
    return Error{std::string(kOutOfMemory)};  // short enough to need no heap
  }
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

// A redirect's target: `location` resolved against `base`, the URL that
// answered, and its scheme in lower case.
struct RedirectTarget {
  std::string url;
  std::string scheme;
};

// Where `location` leads from `base`; nothing when it is not a URL. Any scheme
// is taken here, whatever this libcurl speaks, so that the caller refuses
// every scheme but https the same way.
std::optional<RedirectTarget> ResolveLocation(const std::string& base,
                                              const std::string& location) {
  CurlUrl resolved(curl_url());
  char* url = nullptr;
  char* scheme = nullptr;
  if (!resolved ||
      curl_url_set(resolved.get(), CURLUPART_URL, base.c_str(), 0) !=
          CURLUE_OK ||
      curl_url_set(resolved.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(resolved.get(), CURLUPART_URL, &url, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const CurlText url_text(url);
  if (curl_url_get(resolved.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const CurlText scheme_text(scheme);
  RedirectTarget target{url_text.get(), scheme_text.get()};
  for (char& c : target.scheme) {
    c = AsciiToLower(c);
  }
  return target;
}

}  // namespace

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
  const auto fail = [&url](const std::string& cause) {
    return Error{"Post \"" + url + "\": " + cause};
  };
  if (!handle) {
    return fail(setup_failure);
  }
  const RequestHeaderLines wire = BuildRequestHeaders(headers);
  HeaderLists lists;
  if (!lists.Fill(wire)) {
    return fail(std::string(kOutOfMemory));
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
      return fail(Cause(code, url));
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
      return fail("bad redirect location \"" + location + "\"");
    }
    url = std::move(next->url);
    if (next->scheme != "https") {
      return fail(kUnsupportedScheme);
    }
    const long status = exchange.Status();
    post = post && status != 301 && status != 302 && status != 303;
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
  error_buffer[0] = '\0';
  if (!store) {
    store.emplace(config.roots);
  }
  if (store->get() == nullptr) {
    store.reset();  // tried again by the next request
    return CURLE_OUT_OF_MEMORY;
  }
  return curl_easy_perform(h);
}

std::string HttpsTransport::Impl::Cause(CURLcode code, const std::string& url) {
  CURL* h = handle.get();
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  const std::string_view detail(error_buffer);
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
    case CURLE_PEER_FAILED_VERIFICATION:
      return VerifyCause(url);
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the whole body arrived";
    case CURLE_GOT_NOTHING:
      return "server closed the connection without replying";
    case CURLE_WEIRD_SERVER_REPLY:
      // libcurl refuses some values itself, before the header callback sees
      // them (an empty one, a negative one): they get the program's text.
      if (detail.starts_with("Invalid Content-Length")) {
        return kInvalidContentLength;
      }
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // libcurl's own cap on one reply's header lines, which is the
      // program's cap too, may be met first.
      if (detail.starts_with("Too large response headers")) {
        return ReplyHeadersTooLarge(config.bounds.max_header_bytes);
      }
      return os_errno != 0 ? ErrnoText(os_errno) : "connection lost";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kUnsupportedScheme;
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    default:
      break;
  }
  std::string text = curl_easy_strerror(code);
  if (!detail.empty()) {
    text.append(" (").append(detail).append(")");
  }
  return text;
}

std::string HttpsTransport::Impl::VerifyCause(const std::string& url) {
  long verify = X509_V_OK;
  curl_easy_getinfo(handle.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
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
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const CurlText host_text(host);
    return std::string("certificate is not valid for ") + host_text.get();
  }
  return "certificate is not valid for this host";
}

}  // namespace kelvara
