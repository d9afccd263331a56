// The rate request against a loopback TLS server: the bytes on the wire,
// encodings, redirects, certificates, the environment, and the bounds.
#include "feed/https_transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/built_in_settings.h"
#include "feed/rate_feed.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace kelvara {
namespace {

using testing::AfterRequest;
using testing::OpenSslTestServer;
using testing::ProcessOutcome;
using testing::ReadFile;
using testing::RunProcess;
using testing::ScopedTempDir;
using testing::TestCaRoots;
using testing::TestPkiFile;
using testing::TlsServerOptions;
using testing::TlsTestServer;

constexpr char kPath[] = "/exchanges/ns/getLatest";
constexpr char kOrigin[] = "https://www.example.test";
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) "
    "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76";
constexpr char kSecChUa[] =
    R"("Chromium";v="116", "Not)A;Brand";v="24", "Microsoft Edge";v="116")";
static_assert(sizeof kUserAgent - 1 == 129);
static_assert(sizeof kSecChUa - 1 == 66);

// The header lines that follow Host, in wire order; a GET carries no
// Content-Length.
std::string HeaderLines(bool post) {
  return std::string("User-Agent: ") + kUserAgent + "\r\n" +
         (post ? "Content-Length: 0\r\n" : "") +
         "Accept: */*\r\n"
         "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6\r\n"
         "Connection: keep-alive\r\n"
         "Content-Type: application/json\r\n"
         "Dnt: 1\r\n"
         "Origin: https://www.example.test\r\n"
         "Referer: https://www.example.test/\r\n"
         "Sec-Ch-Ua: " +
         kSecChUa +
         "\r\n"
         "Sec-Ch-Ua-Mobile: ?0\r\n"
         "Sec-Ch-Ua-Platform: \"Windows\"\r\n"
         "Sec-Fetch-Dest: empty\r\n"
         "Sec-Fetch-Mode: cors\r\n"
         "Sec-Fetch-Site: same-site\r\n"
         "Accept-Encoding: gzip\r\n"
         "\r\n";
}

FeedConfig ConfigFor(const std::string& host) {
  FeedConfig config{host, kOrigin, {TestCaRoots(), {}}};
  config.transport.bounds.connect = std::chrono::seconds(5);
  config.transport.bounds.total = std::chrono::seconds(10);
  return config;
}

std::string Url(const TlsTestServer& server, const std::string& path = kPath) {
  return "https://" + server.host() + path;
}

// The result's body, or "error: " and its text.
std::string Outcome(const Result<std::string>& result) {
  return result.ok() ? result.value() : "error: " + result.error().text;
}

std::string Fetch(const TlsTestServer& server) {
  return Outcome(FetchLatestBody(ConfigFor(server.host())));
}

constexpr TransportBounds kTestBounds{.connect = std::chrono::seconds(5),
                                      .total = std::chrono::seconds(10)};

// POSTs with no headers to `path` on `server`, through a transport of its own.
std::string PostTo(const TlsTestServer& server, const std::string& path,
                   const TransportBounds& bounds = kTestBounds) {
  HttpsTransport transport({TestCaRoots(), bounds});
  return Outcome(transport.Post(Url(server, path), {}));
}

// A scenario whose routes are given as JSON members: {"/path": RESPONSE, ...}.
std::string Routes(const std::string& members) {
  return R"({"routes": {)" + members + "}}";
}

std::string Route(const std::string& path, const std::string& response) {
  return "\"" + path + "\": " + response;
}

TEST(HttpsTransport, SendsTheRequestBytesExactly) {
  TlsTestServer server(
      {.scenario_json = Routes(Route(kPath, R"({"body": "{}"})"))});
  ASSERT_EQ(server.error(), "");
  EXPECT_EQ(Fetch(server), "{}");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "POST /exchanges/ns/getLatest HTTP/1.1\r\nHost: " +
                             server.host() + "\r\n" + HeaderLines(true));
}

TEST(HttpsTransport, ReadsTheBodyWhateverTheStatus) {
  for (int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    TlsTestServer server({.scenario_json = Routes(Route(
                              kPath, R"({"status": )" + std::to_string(status) +
                                         R"(, "body": "{\"code\":0}"})"))});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Fetch(server), R"({"code":0})");
  }
}

TEST(HttpsTransport, DecompressesGzipOnlyAndReadsOtherEncodingsAsReceived) {
  const std::string text = R"({"code":0,"data":[]})";
  std::string deflated(128, '\0');
  uLongf deflated_size = deflated.size();
  compress(reinterpret_cast<Bytef*>(deflated.data()), &deflated_size,
           reinterpret_cast<const Bytef*>(text.data()), text.size());
  deflated.resize(deflated_size);
  struct Case {
    const char* name;
    std::string response;
    std::string want;
  };
  const std::string body = R"("body": "{\"code\":0,\"data\":[]}")";
  const std::vector<Case> cases = {
      {"plain", "{" + body + "}", text},
      {"gzip", "{" + body + R"(, "encoding": "gzip"})", text},
      {"deflate", "{" + body + R"(, "encoding": "deflate"})", deflated},
      {"unknown encoding", "{" + body + R"(, "content_encoding": "x-unknown"})",
       text},
      {"br", "{" + body + R"(, "content_encoding": "br"})", text},
      {"gzip label on plain text",
       "{" + body + R"(, "content_encoding": "GZIP"})",
       "error: Post \"https://{host}/exchanges/ns/getLatest\": gzip: invalid "
       "compressed "
       "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({.scenario_json = Routes(Route(kPath, c.response))});
    ASSERT_EQ(server.error(), "");
    std::string want = c.want;
    if (const auto at = want.find("{host}"); at != std::string::npos) {
      want.replace(at, 6, server.host());
    }
    EXPECT_EQ(Fetch(server), want);
  }
}

TEST(HttpsTransport, FollowsEachRedirectCodeWithTheRightMethod) {
  struct Case {
    int status;
    std::string location;
    bool post_again;
  };
  const std::vector<Case> cases = {
      {301, "{base}/next", false}, {302, "/next", false},
      {303, "next", false},        {307, "{base}/next", true},
      {308, "/next?x=1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TlsTestServer server(
        {.scenario_json = Routes(
             Route(kPath,
                   R"({"status": )" + std::to_string(c.status) +
                       R"(, "body": "moved", "headers": [["Location", ")" +
                       c.location + R"("]]})") +
             ", " + Route("/exchanges/ns/next", R"({"body": "here"})") + ", " +
             Route("/next", R"({"body": "here"})"))});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Fetch(server), "here");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string target = c.location;
    if (target.starts_with("{base}")) {
      target = target.substr(6);
    }
    if (!target.starts_with("/")) {
      target.insert(0, "/exchanges/ns/");
    }
    const std::string host = c.location.starts_with("{base}")
                                 ? "127.0.0.1:" + std::to_string(server.port())
                                 : server.host();
    std::string want = c.post_again ? "POST " : "GET ";
    want.append(target).append(" HTTP/1.1\r\nHost: ").append(host);
    want.append("\r\n").append(HeaderLines(c.post_again));
    EXPECT_EQ(requests[1], want);
  }
}

TEST(HttpsTransport, TakesARedirectWithoutLocationAsTheFinalReply) {
  TlsTestServer server({.scenario_json = Routes(
                            Route(kPath, R"({"status": 302, "body": "x"})"))});
  ASSERT_EQ(server.error(), "");
  EXPECT_EQ(Fetch(server), "x");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A redirect's body is skipped unread, so a corrupt encoding does not fail
// the fetch, but it counts against the bound like any body. The Location field
// is found in any letter case.
TEST(HttpsTransport, FollowsARedirectWithoutReadingItsBody) {
  struct Case {
    const char* name;
    std::string redirect;
    std::string want;
    std::size_t requests;
  };
  const std::string over = "error: Post \"https://localhost:{port}" +
                           std::string(kPath) +
                           "\": reply body larger than 2000 bytes";
  const std::vector<Case> cases = {
      {"at the bound with the final body",
       R"({"status": 302, "body": "0123456789", "repeat": 199,)"
       R"( "suffix": "012345", "headers": [["Location", "/next"]]})",
       "here", 2},
      {"corrupt gzip",
       R"({"status": 307, "body": "not gzip", "content_encoding": "gzip",)"
       R"( "headers": [["LOCATION", "/next"]]})",
       "here", 2},
      {"over the bound",
       R"({"status": 302, "body": "0123456789", "repeat": 201,)"
       R"( "no_length": true, "headers": [["Location", "/next"]]})",
       over, 1},
      {"stated over the bound",
       R"({"status": 302, "body": "0123456789", "repeat": 201,)"
       R"( "headers": [["Location", "/next"]]})",
       over, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(
        {.scenario_json = Routes(Route(kPath, c.redirect) + ", " +
                                 Route("/next", R"({"body": "here"})"))});
    ASSERT_EQ(server.error(), "");
    FeedConfig config = ConfigFor(server.host());
    config.transport.bounds.max_body = 2000;
    std::string want = c.want;
    if (const std::size_t at = want.find("{port}"); at != std::string::npos) {
      want.replace(at, 6, std::to_string(server.port()));
    }
    EXPECT_EQ(Outcome(FetchLatestBody(config)), want);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

// The redirect is refused rather than followed: it would send the request in
// the clear, or somewhere no https server answers. The text is the same for a
// scheme this libcurl does not know at all.
TEST(HttpsTransport, RefusesARedirectToAnySchemeButHttps) {
  const std::vector<std::string> locations = {
      "http://127.0.0.1:1/next",
      "ftp://127.0.0.1:1/next",
      "file:///etc/hostname",
      "x-unknown://127.0.0.1:1/next",
  };
  std::string routes;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    routes += (i == 0 ? "" : ", ") +
              Route("/r" + std::to_string(i),
                    R"({"status": 307, "headers": [["Location", ")" +
                        locations[i] + R"("]]})");
  }
  TlsTestServer server({.scenario_json = Routes(routes)});
  ASSERT_EQ(server.error(), "");
  for (std::size_t i = 0; i < locations.size(); ++i) {
    SCOPED_TRACE(locations[i]);
    EXPECT_EQ(
        PostTo(server, "/r" + std::to_string(i)),
        "error: Post \"" + locations[i] + "\": unsupported protocol scheme");
  }
  EXPECT_EQ(server.Requests().size(), locations.size());
}

// Header lines of every reply of a fetch count against one bound, trailers
// after a chunked body too: many small replies cannot each take the whole
// of it. Each reply here stays under the bound on its own.
TEST(HttpsTransport, BoundsTheHeaderBytesOfAWholeFetch) {
  // `count` header lines of 60 bytes each, CR LF included.
  const auto padding = [](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      lines += std::string(i == 0 ? "" : ", ") + "[\"X-Pad-" +
               std::to_string(100'000 + i) + "\", \"" + std::string(44, 'p') +
               "\"]";
    }
    return lines;
  };
  const auto hop = [&](const std::string& next, int lines) {
    return R"({"status": 302, "headers": [["Location", ")" + next + "\"], " +
           padding(lines) + "]}";
  };
  std::string trailers;
  for (int i = 0; i < 70'000; ++i) {
    trailers += i == 0 ? R"(["a", "b"])" : R"(, ["a", "b"])";
  }
  TlsTestServer server(
      {.scenario_json =
           Routes(Route("/two-hops", hop("/hop2", 3000)) + ", " +
                  Route("/hop2", hop("/end", 3000)) + ", " +
                  Route("/short-hops", hop("/short-hop2", 2000)) + ", " +
                  Route("/short-hop2", hop("/end", 2000)) + ", " +
                  Route("/end", R"({"body": "end"})") + ", " +
                  Route("/trailers",
                        R"({"body": "ok", "trailers": [)" + trailers + "]}") +
                  ", " +
                  Route("/headers", R"({"body": "ok", "headers": [)" +
                                        padding(6000) + "]}"))});
  ASSERT_EQ(server.error(), "");
  const std::string over = "reply headers larger than 307200 bytes";
  struct Case {
    const char* path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/short-hops", "end"},
      {"/two-hops", "error: Post \"" + Url(server, "/hop2") + "\": " + over},
      {"/trailers",
       "error: Post \"" + Url(server, "/trailers") + "\": " + over},
      {"/headers", "error: Post \"" + Url(server, "/headers") + "\": " + over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PostTo(server, c.path), c.want);
  }
}

// The bodies of redirects, skipped unread, and the final body share one bound:
// a reply stated longer than what is left fails at once, before its body.
TEST(HttpsTransport, BoundsTheBodyBytesOfAWholeFetch) {
  const auto redirect = [](const std::string& next, std::size_t body_bytes) {
    return R"({"status": 302, "body": ")" + std::string(body_bytes, 'r') +
           R"(", "headers": [["Location", ")" + next + R"("]]})";
  };
  std::string chain;
  for (int i = 1; i <= 5; ++i) {
    chain += ", " + Route("/c" + std::to_string(i),
                          redirect("/c" + std::to_string(i + 1), 500));
  }
  TlsTestServer server(
      {.scenario_json =
           Routes(Route("/fits", redirect("/rest", 1500)) + ", " +
                  Route("/rest", R"({"body": "s", "repeat": 500})") + ", " +
                  Route("/unstated", redirect("/more", 1500)) + ", " +
                  Route("/more", R"({"body": "s", "repeat": 501,)"
                                 R"( "no_length": true})") +
                  ", " + Route("/stated", redirect("/stalls", 1500)) + ", " +
                  Route("/stalls", R"({"body": "s", "repeat": 501,)"
                                   R"( "stall_body": 10})") +
                  ", " + Route("/gzip", redirect("/inflates", 1500)) + ", " +
                  Route("/inflates", R"({"body": "s", "repeat": 501,)"
                                     R"( "encoding": "gzip"})") +
                  chain + ", " + Route("/c6", R"({"body": "end"})"))});
  ASSERT_EQ(server.error(), "");
  const std::string over = "reply body larger than 2000 bytes";
  struct Case {
    const char* path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/fits", std::string(500, 's')},
      {"/unstated", "error: Post \"" + Url(server, "/more") + "\": " + over},
      {"/stated", "error: Post \"" + Url(server, "/stalls") + "\": " + over},
      {"/gzip", "error: Post \"" + Url(server, "/inflates") + "\": " + over},
      {"/c1", "error: Post \"" + Url(server, "/c5") + "\": " + over},
  };
  TransportBounds bounds = kTestBounds;
  bounds.max_body = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PostTo(server, c.path, bounds), c.want);
  }
}

// libcurl holds the transfer to the Content-Length it reads, its own way: the
// last of several lines, a sign, the digits before any rubbish. A reply that
// could be read as another length than the program's is refused at once; the
// server stalls after ten bytes, so a run that waited would time out instead.
TEST(HttpsTransport, RefusesAnInvalidContentLengthAtOnce) {
  struct Case {
    const char* name;
    std::string headers;  // the Content-Length lines, as scenario headers
    std::string want;     // the body, or empty for the refusal
  };
  const std::vector<Case> cases = {
      {"differing lines",
       R"(["Content-Length", "10"], ["Content-Length", "73400320"])", ""},
      {"differing lines, larger first",
       R"(["Content-Length", "73400320"], ["Content-Length", "10"])", ""},
      {"a list", R"(["Content-Length", "10, 73400320"])", ""},
      {"a list of equal values", R"(["Content-Length", "10, 10"])", ""},
      {"a plus sign", R"(["Content-Length", "+10"])", ""},
      {"a minus sign", R"(["Content-Length", "-10"])", ""},
      {"rubbish after the digits", R"(["Content-Length", "10abc"])", ""},
      {"hexadecimal", R"(["Content-Length", "0x10"])", ""},
      {"empty", R"(["Content-Length", ""])", ""},
      {"only white space", R"(["Content-Length", "  "])", ""},
      {"past 2^63 - 1", R"(["Content-Length", "9223372036854775808"])", ""},
      {"far past 2^64", R"(["Content-Length", "99999999999999999999999"])", ""},
      {"a valid line among invalid ones",
       R"(["Content-Length", "10"], ["content-length", "x"])", ""},
      {"equal repeats", R"(["Content-Length", "10"], ["content-length", "10"])",
       "0123456789"},
      {"leading zeros", R"(["Content-Length", "0010"])", "0123456789"},
      {"white space around", R"(["Content-Length", "  10 "])", "0123456789"},
  };
  std::string routes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    routes +=
        (i == 0 ? "" : ", ") +
        Route("/l" + std::to_string(i),
              R"({"body": "0123456789", "no_length": true, "headers": [)" +
                  cases[i].headers + "]" +
                  (cases[i].want.empty() ? R"(, "stall_body": 10})" : "}"));
  }
  TlsTestServer server({.scenario_json = Routes(routes)});
  ASSERT_EQ(server.error(), "");
  TransportBounds bounds = kTestBounds;
  bounds.total = std::chrono::seconds(3);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = "/l" + std::to_string(i);
    EXPECT_EQ(PostTo(server, path, bounds),
              cases[i].want.empty() ? "error: Post \"" + Url(server, path) +
                                          "\": invalid Content-Length"
                                    : cases[i].want);
  }
}

// Lines after a chunked body's last chunk are trailers: neither a Location
// nor a line that starts like a status line changes what the reply is. (libcurl
// itself refuses a trailer line without a colon.)
TEST(HttpsTransport, TakesNoTrailerForAHeader) {
  struct Case {
    const char* name;
    std::string response;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Location trailer on a redirect without one",
       R"({"status": 302, "body": "moved", "chunk": 2,)"
       R"( "trailers": [["Location", "/next"]]})",
       "moved"},
      {"status line as a trailer",
       R"({"body": "0123456789", "chunk": 3,)"
       R"( "trailers": [["HTTP/1.1", "200 OK"], ["Content-Encoding", "gzip"]]})",
       "0123456789"},
      {"plain trailer", R"({"body": "abc", "trailers": [["X-Check", "1"]]})",
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(
        {.scenario_json = Routes(Route(kPath, c.response) + ", " +
                                 Route("/next", R"({"body": "here"})"))});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Fetch(server), c.want);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// A Content-Length beyond the bound fails at once: the server here sends a few
// bytes and then nothing, so waiting for the rest would end in a timeout.
TEST(HttpsTransport, RefusesAStatedLengthBeyondTheBoundAtOnce) {
  TlsTestServer server({.scenario_json = Routes(Route(
                            kPath, R"({"body": "0123456789", "stated_length": )"
                                   R"(2001, "stall_body": 5})"))});
  ASSERT_EQ(server.error(), "");
  FeedConfig config = ConfigFor(server.host());
  config.transport.bounds.max_body = 2000;
  EXPECT_EQ(
      Outcome(FetchLatestBody(config)),
      "error: Post \"" + Url(server) + "\": reply body larger than 2000 bytes");
}

// A chain kPath -> /hop1 -> ... -> /hop<hops> whose last hop answers "end".
std::string RedirectChain(int hops, int status) {
  std::string routes;
  for (int i = 0; i <= hops; ++i) {
    const std::string from = i == 0 ? kPath : "/hop" + std::to_string(i);
    const std::string response =
        i == hops ? R"({"body": "end"})"
                  : R"({"status": )" + std::to_string(status) +
                        R"(, "headers": [["Location", "/hop)" +
                        std::to_string(i + 1) + R"("]]})";
    routes += (i == 0 ? "" : ", ") + Route(from, response);
  }
  return Routes(routes);
}

TEST(HttpsTransport, SendsAtMostTenRequests) {
  {
    TlsTestServer server({.scenario_json = RedirectChain(9, 307)});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Fetch(server), "end");
    EXPECT_EQ(server.Requests().size(), 10u);
  }
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    TlsTestServer server({.scenario_json = RedirectChain(10, status)});
    ASSERT_EQ(server.error(), "");
    // The error names the request the caller made (a POST, whatever the
    // redirects turned it into) and the URL that answered last.
    EXPECT_EQ(Fetch(server), "error: Post \"" + Url(server, "/hop9") +
                                 "\": stopped after 10 redirects");
    EXPECT_EQ(server.Requests().size(), 10u);
  }
}

TEST(HttpsTransport, RefusesCertificatesThatDoNotVerify) {
  struct Case {
    const char* cert;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"untrusted",
       "certificate verify failed: unable to get local issuer certificate"},
      {"expired", "certificate verify failed: certificate has expired"},
      {"other", "certificate is not valid for localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    TlsTestServer server({.cert = c.cert});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Fetch(server), "error: Post \"" + Url(server) + "\": " + c.cause);
    EXPECT_TRUE(server.Requests().empty());
  }
}

// Regression, issue 29: libcurl checks the host name once, after the first
// handshake, so a server could renegotiate to another certificate after the
// request and the reply was read as the API host's. Renegotiation is refused,
// whatever the certificate it would bring, and the cause says so.
TEST(Regression, Issue29RefusesToRenegotiateWhateverTheNewCertificate) {
  for (const char* cert : {"other", "untrusted", "expired", "server"}) {
    SCOPED_TRACE(cert);
    OpenSslTestServer server({.after_request = AfterRequest::kRenegotiate,
                              .renegotiation_cert = cert});
    ASSERT_EQ(server.error(), "");
    EXPECT_EQ(Outcome(FetchLatestBody(ConfigFor(server.host()))),
              "error: Post \"https://" + server.host() + kPath +
                  "\": server asked to renegotiate the TLS session, which "
                  "is refused");
    EXPECT_EQ(server.Outcome(), "renegotiation failed");
  }
}

// A server that floods key updates, each asking for one in return, and closes
// without reading them makes the answers fail; the cause names the flood
// rather than the broken pipe it ends in. The flood takes some 8 s under the
// sanitizers, and three times that beside other tests on a busy machine: the
// fetch gets a minute, not the usual 10 s, which would end it first.
TEST(HttpsTransport, NamesAKeyUpdateFloodThatEndsInAClose) {
  OpenSslTestServer server({.after_request = AfterRequest::kKeyUpdates});
  ASSERT_EQ(server.error(), "");
  FeedConfig config = ConfigFor(server.host());
  config.transport.bounds.total = std::chrono::seconds(60);
  EXPECT_EQ(Outcome(FetchLatestBody(config)),
            "error: Post \"https://" + server.host() + kPath +
                "\": connection closed by the server during its TLS key "
                "updates");
  EXPECT_EQ(server.Outcome(), "sent 100000 key updates");
}

// With every descriptor taken (standard input, output and error hold 0 to 2),
// no socket can be made: the cause is the limit, not the server.
TEST(HttpsTransport, NamesTheDescriptorLimit) {
  TlsTestServer server(
      {.scenario_json = Routes(Route(kPath, R"({"body": "ok"})"))});
  ASSERT_EQ(server.error(), "");
  struct Case {
    const char* nofile;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"3", 1, "", "Post \"" + Url(server) + "\": too many open files\n"},
      {"64", 0, "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nofile);
    const ProcessOutcome run = RunProcess(
        {KELVARA_FETCH_PROBE, TestPkiFile("ca.pem"), server.host(), c.nofile},
        {"PATH=/usr/bin:/bin"}, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// Regression, issue 27: libcurl reports a reply it will not read as HTTP/1.x
// with the code of a refused scheme, so the log line blamed the scheme of an
// https URL. The scheme's text stays for schemes only.
TEST(Regression, Issue27NamesARepliesHttpVersionNotItsScheme) {
  struct Case {
    const char* name;
    std::string response;
    std::string want;
  };
  const std::string bad_version =
      "reply in an HTTP version other than 1.0 and 1.1";
  const std::vector<Case> cases = {
      {"HTTP/0.9: no status line", R"({"raw": "{\"code\":0}"})",
       "malformed reply: no HTTP status line"},
      {"HTTP/2", R"({"status_line": "HTTP/2 200", "body": "{}"})", bad_version},
      {"HTTP/1.2", R"({"status_line": "HTTP/1.2 200 OK", "body": "{}"})",
       bad_version},
      {"HTTP/1.0 is read",
       R"({"status_line": "HTTP/1.0 200 OK", "body": "{}"})", ""},
  };
  std::string routes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    routes += (i == 0 ? "" : ", ") +
              Route("/v" + std::to_string(i), cases[i].response);
  }
  TlsTestServer server({.scenario_json = Routes(routes)});
  ASSERT_EQ(server.error(), "");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = "/v" + std::to_string(i);
    EXPECT_EQ(PostTo(server, path), cases[i].want.empty()
                                        ? "{}"
                                        : "error: Post \"" + Url(server, path) +
                                              "\": " + cases[i].want);
  }
  HttpsTransport transport({TestCaRoots(), kTestBounds});
  EXPECT_EQ(Outcome(transport.Post("http://" + server.host() + kPath, {})),
            "error: Post \"http://" + server.host() + kPath +
                "\": unsupported protocol scheme");
}

// Regression, issue 26: a Location is quoted in the error text, and a URL made
// from one names the failed request; each is cut, however long the header.
TEST(Regression, Issue26CutsALongLocationInTheErrorText) {
  const std::string host_part(2000, 'x');
  const std::string bad = "https://[" + host_part;
  const std::string http = "http://example.test/" + host_part;
  TlsTestServer server(
      {.scenario_json = Routes(Route("/bad", R"({"status": 302, "headers": )"
                                             R"([["Location", ")" +
                                                 bad + R"("]]})") +
                               ", " +
                               Route("/http", R"({"status": 302, "headers": )"
                                              R"([["Location", ")" +
                                                  http + R"("]]})"))});
  ASSERT_EQ(server.error(), "");
  EXPECT_EQ(PostTo(server, "/bad"),
            "error: Post \"" + Url(server, "/bad") +
                "\": bad redirect location \"https://[" +
                std::string(256 - 9, 'x') + "... (2009 bytes)\"");
  EXPECT_EQ(PostTo(server, "/http"),
            "error: Post \"http://example.test/" + std::string(256 - 20, 'x') +
                "... (2020 bytes)\": unsupported protocol scheme");
}

TEST(HttpsTransport, NeverTrustsRootsOutsideItsOwnSet) {
  // The test CA is offered to OpenSSL and libcurl through every default they
  // know; with an empty set of roots the handshake must still fail.
  TlsTestServer server({});
  ASSERT_EQ(server.error(), "");
  FeedConfig config = ConfigFor(server.host());
  config.transport.roots = {};
  setenv("SSL_CERT_FILE", TestPkiFile("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", TestPkiFile("").c_str(), 1);
  setenv("CURL_CA_BUNDLE", TestPkiFile("ca.pem").c_str(), 1);
  const std::string outcome = Outcome(FetchLatestBody(config));
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  unsetenv("CURL_CA_BUNDLE");
  EXPECT_EQ(outcome, "error: Post \"" + Url(server) +
                         "\": certificate verify failed: unable to get local "
                         "issuer certificate");
  // The built-in roots are not the test CA either.
  config.transport.roots = BuiltInRoots();
  EXPECT_EQ(Outcome(FetchLatestBody(config)),
            "error: Post \"" + Url(server) +
                "\": certificate verify failed: unable to get local issuer "
                "certificate");
}

TEST(HttpsTransport, IgnoresProxyCaAndTlsEnvironmentVariables) {
  // Each variable would change the outcome if a library obeyed it: the proxies
  // do not exist, the CA settings name the CA of the server, and the
  // configuration file forbids the only TLS version the server speaks.
  ScopedTempDir dir;
  const std::string keylog = dir.path().string() + "/keys.log";
  const std::string conf =
      dir.WriteFile("openssl.cnf",
                    "openssl_conf = init\n[init]\nssl_conf = "
                    "ssl\n[ssl]\nsystem_default = tls\n"
                    "[tls]\nMinProtocol = TLSv1.3\n");
  struct Case {
    std::string variable;
    std::string value;
    const char* cert;
    bool max_tls12;
    bool want_ok;
  };
  const std::vector<Case> cases = {
      {"HTTPS_PROXY", "http://127.0.0.1:9", "server", false, true},
      {"https_proxy", "http://127.0.0.1:9", "server", false, true},
      {"ALL_PROXY", "http://127.0.0.1:9", "server", false, true},
      {"SSL_CERT_FILE", TestPkiFile("untrusted_ca.pem"), "untrusted", false,
       false},
      {"SSL_CERT_DIR", TestPkiFile("untrusted_ca_dir"), "untrusted", false,
       false},
      {"CURL_CA_BUNDLE", TestPkiFile("untrusted_ca.pem"), "untrusted", false,
       false},
      {"SSLKEYLOGFILE", keylog, "server", false, true},
      {"OPENSSL_CONF", conf, "server", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    TlsTestServer server(
        {.cert = c.cert,
         .scenario_json = Routes(Route(kPath, R"({"body": "ok"})")),
         .max_tls12 = c.max_tls12});
    ASSERT_EQ(server.error(), "");
    const ProcessOutcome run =
        RunProcess({KELVARA_FETCH_PROBE, TestPkiFile("ca.pem"), server.host()},
                   {"PATH=/usr/bin:/bin", c.variable + "=" + c.value},
                   std::chrono::seconds(20));
    if (c.want_ok) {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.out, "ok");
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_NE(run.err.find("certificate verify failed"), std::string::npos)
          << run.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(keylog));
}

TEST(HttpsTransport, GivesUpOnAStalledServerWithinTheBounds) {
  struct Case {
    const char* name;
    TlsServerOptions options;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"no TLS handshake",
       {.stall_handshake = true},
       "timed out while connecting"},
      {"no reply",
       {.scenario_json =
            Routes(Route(kPath, R"({"stall": 30, "body": "late"})"))},
       "timed out awaiting the reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(c.options);
    ASSERT_EQ(server.error(), "");
    FeedConfig config = ConfigFor(server.host());
    config.transport.bounds.connect = std::chrono::milliseconds(300);
    config.transport.bounds.total = std::chrono::milliseconds(600);
    // The server never answers: the cause names the bound that ended it.
    EXPECT_EQ(Outcome(FetchLatestBody(config)),
              "error: Post \"" + Url(server) + "\": " + c.cause);
  }
}

TEST(HttpsTransport, FailsOnATruncatedOrOversizedBody) {
  struct Case {
    const char* name;
    std::string response;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"truncated", R"({"body": "0123456789", "truncate": 4})",
       "connection closed before the whole body arrived"},
      {"truncated gzip",
       R"({"body": "0123456789", "encoding": "gzip", "truncate": 12})",
       "connection closed before the whole body arrived"},
      {"gzip cut short at a close",
       R"({"body": "0123456789", "encoding": "gzip", "no_length": true, "truncate": 12})",
       "gzip: unexpected end of compressed data"},
      {"over the bound", R"({"body": "0123456789", "repeat": 201})",
       "reply body larger than 2000 bytes"},
      {"over the bound once inflated",
       R"({"body": "0123456789", "repeat": 201, "encoding": "gzip"})",
       "reply body larger than 2000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({.scenario_json = Routes(Route(kPath, c.response))});
    ASSERT_EQ(server.error(), "");
    FeedConfig config = ConfigFor(server.host());
    config.transport.bounds.max_body = 2000;
    EXPECT_EQ(Outcome(FetchLatestBody(config)),
              "error: Post \"" + Url(server) + "\": " + c.cause);
  }
}

TEST(HttpsTransport, NamesTheCauseOfAFailedConnection) {
  FeedConfig config = ConfigFor("127.0.0.1:1");
  EXPECT_EQ(Outcome(FetchLatestBody(config)),
            "error: Post \"https://127.0.0.1:1/exchanges/ns/getLatest\": "
            "connection refused");
}

TEST(BuildRequestHeaders, MergesSortsAndSetsTheEncoding) {
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
    std::string user_agent;
    std::vector<std::string> lines;
    bool gzip_offered;
  };
  const std::vector<Case> cases = {
      {"none", {}, "", {"Accept-Encoding: gzip"}, true},
      {"sorted by canonical name, gzip last",
       {{"x-b", "2"}, {"Accept", "*/*"}, {"X-A", "1"}},
       "",
       {"Accept: */*", "X-A: 1", "X-B: 2", "Accept-Encoding: gzip"},
       true},
      {"a later header replaces an earlier one of any spelling",
       {{"DNT", "1"}, {"Origin", "a"}, {"dnt", "0"}},
       "",
       {"Dnt: 0", "Origin: a", "Accept-Encoding: gzip"},
       true},
      {"User-Agent pulled out, Content-Length dropped",
       {{"Content-Length", "0"},
        {"user-agent", "UA 1"},
        {"User-Agent", "UA"},
        {"Accept", "*/*"}},
       "UA",
       {"Accept: */*", "Accept-Encoding: gzip"},
       true},
      {"a caller's Accept-Encoding turns gzip off and keeps its place",
       {{"Zeta", "z"}, {"accept-encoding", "br"}, {"Accept", "*/*"}},
       "",
       {"Accept: */*", "Accept-Encoding: br", "Zeta: z"},
       false},
      {"values unchanged, empty ones too",
       {{"X-Empty", ""}, {"X-Space", " a  b "}},
       "",
       {"X-Empty: ", "X-Space:  a  b ", "Accept-Encoding: gzip"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RequestHeaderLines got = BuildRequestHeaders(c.headers);
    EXPECT_EQ(got.user_agent, c.user_agent);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.gzip_offered, c.gzip_offered);
  }
}

TEST(HttpHeaders, TravelInCanonicalSpelling) {
  struct Case {
    const char* name;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"DNT", "Dnt"},
      {"sec-ch-ua-mobile", "Sec-Ch-Ua-Mobile"},
      {"content-TYPE", "Content-Type"},
      {"x", "X"},
      {"-a", "-A"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalHeaderName(c.name), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kelvara
