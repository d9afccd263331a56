// The transport's table of causes: what a failed transfer's log line says,
// for each thing libcurl, the callbacks and the TLS layer can report.
#include "feed/transport_cause.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kelvara {
namespace {

// Each row fills in only the fields its case needs and expects one exact text, so rows that differ
// in a field or two show which report wins. With hello_requests at 1 and no verify_error, the
// cause is the refused renegotiation; once verify_error is set as well, the certificate's fault is
// named instead.
TEST(TransferCause, NamesWhatHappened) {
  // Longer than the 256 bytes of a host name that the message keeps: the row using it expects 256
  // h's followed by "... (300 bytes)", the full length. It is declared ahead of the table so that
  // it outlives every row.
  const std::string long_host(300, 'h');
  struct Case {
    const char* name;
    // Designated initializers have to follow the order in which TransferFailure declares its
    // fields, so reordering them there affects these rows too. Fields a row omits keep their
    // defaults.
    TransferFailure failure;
    // An owning string, because the row with the cut host joins its text at run time.
    std::string want;
  };
  // Neighbouring rows pin the boundaries. EPIPE gives "broken pipe" by itself, but the key-update
  // text when key_updates is set, and a count of 1 is enough for that. A timeout is worded by
  // `connected` alone. For the header cap, the text quotes max_header_bytes, 307200, and not the
  // 102400 in libcurl's detail.
  const std::vector<Case> cases = {
      {"a callback's own text",
       {.code = CURLE_WRITE_ERROR,
        .callback_failure = "reply body larger than 10 bytes"},
       "reply body larger than 10 bytes"},
      {"no descriptor left for the socket",
       {.code = CURLE_COULDNT_CONNECT, .socket_errno = EMFILE},
       "too many open files"},
      {"refused",
       {.code = CURLE_COULDNT_CONNECT, .os_errno = ECONNREFUSED},
       "connection refused"},
      {"an errno the C library has no name for",
       {.code = CURLE_COULDNT_CONNECT, .os_errno = 4242},
       "unknown error 4242"},
      {"no errno at all", {.code = CURLE_COULDNT_CONNECT}, "could not connect"},
      {"renegotiation asked for and refused",
       {.code = CURLE_RECV_ERROR,
        .detail = "OpenSSL SSL_read: error:0A000410:SSL routines::sslv3 "
                  "alert handshake failure, errno 0",
        .connected = true,
        .tls = {.hello_requests = 1}},
       "server asked to renegotiate the TLS session, which is refused"},
      {"a later handshake's certificate expired",
       {.code = CURLE_RECV_ERROR,
        .detail = "OpenSSL SSL_read: error:0A000086:SSL routines::certificate "
                  "verify failed, errno 0",
        .connected = true,
        .tls = {.hello_requests = 1,
                .verify_error = X509_V_ERR_CERT_HAS_EXPIRED}},
       "certificate verify failed: certificate has expired"},
      {"a later handshake's certificate for another name",
       {.code = CURLE_RECV_ERROR,
        .connected = true,
        .host = "localhost",
        .tls = {.hello_requests = 1,
                .verify_error = X509_V_ERR_HOSTNAME_MISMATCH}},
       "certificate is not valid for localhost"},
      {"a close amid a key-update flood",
       {.code = CURLE_RECV_ERROR,
        .os_errno = EPIPE,
        .connected = true,
        .tls = {.key_updates = 40'000}},
       "connection closed by the server during its TLS key updates"},
      {"a reset amid key updates",
       {.code = CURLE_SEND_ERROR,
        .os_errno = ECONNRESET,
        .connected = true,
        .tls = {.key_updates = 1}},
       "connection closed by the server during its TLS key updates"},
      {"a broken pipe without key updates",
       {.code = CURLE_RECV_ERROR, .os_errno = EPIPE, .connected = true},
       "broken pipe"},
      {"lost without an errno", {.code = CURLE_RECV_ERROR}, "connection lost"},
      {"libcurl's header cap",
       {.code = CURLE_RECV_ERROR,
        .detail = "Too large response headers: 102401 > 102400",
        .max_header_bytes = 307'200},
       "reply headers larger than 307200 bytes"},
      {"an HTTP/0.9 reply",
       {.code = CURLE_UNSUPPORTED_PROTOCOL,
        .detail = "Received HTTP/0.9 when not allowed"},
       "malformed reply: no HTTP status line"},
      {"another HTTP version",
       {.code = CURLE_UNSUPPORTED_PROTOCOL,
        .detail = "Unsupported HTTP version in response"},
       "reply in an HTTP version other than 1.0 and 1.1"},
      {"the name checked by OpenSSL",
       {.code = CURLE_PEER_FAILED_VERIFICATION,
        .verify_result = X509_V_ERR_HOSTNAME_MISMATCH,
        .host = "localhost"},
       "certificate is not valid for localhost"},
      {"the name checked by libcurl",
       {.code = CURLE_PEER_FAILED_VERIFICATION,
        .detail = "SSL: no alternative certificate subject name matches "
                  "target host name 'rates.example'",
        .verify_result = X509_V_ERR_UNSPECIFIED,
        .host = "rates.example"},
       "certificate is not valid for rates.example"},
      {"a host from a redirect is cut",
       {.code = CURLE_PEER_FAILED_VERIFICATION,
        .verify_result = X509_V_ERR_HOSTNAME_MISMATCH,
        .host = long_host},
       "certificate is not valid for " + std::string(256, 'h') +
           "... (300 bytes)"},
      {"an untrusted chain",
       {.code = CURLE_PEER_FAILED_VERIFICATION,
        .verify_result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
       "certificate verify failed: unable to get local issuer certificate"},
      {"silent while connecting",
       {.code = CURLE_OPERATION_TIMEDOUT},
       "timed out while connecting"},
      {"silent after the handshake",
       {.code = CURLE_OPERATION_TIMEDOUT, .connected = true},
       "timed out awaiting the reply"},
      {"anything else keeps libcurl's words",
       {.code = CURLE_BAD_CONTENT_ENCODING, .detail = "bad"},
       "Unrecognized or bad HTTP Content or Transfer-Encoding (bad)"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same line below, so the name is what tells them apart in the output.
    SCOPED_TRACE(c.name);
    // The whole text is compared, so rewording a cause means changing its row. Some rows also
    // carry words from the C library, OpenSSL or libcurl, and can fail when one of those changes
    // its messages. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(TransferCause(c.failure), c.want);
  }
}

}  // namespace
}  // namespace kelvara
