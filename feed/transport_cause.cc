#include "feed/transport_cause.h"

#include <openssl/x509_vfy.h>
#include <string.h>

#include <cerrno>

#include "feed/error_token.h"
#include "feed/result.h"
#include "feed/transfer_callbacks.h"
#include "unicode/ascii.h"

namespace kelvara {
namespace {

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A certificate that failed verification at the handshake.
std::string VerifyCause(const TransferFailure& f) {
  // libcurl checks the host name itself and reports a mismatch as
  // unspecified; OpenSSL's own check reports it by name.
  const bool host_mismatch =
      f.verify_result == X509_V_OK ||
      f.verify_result == X509_V_ERR_HOSTNAME_MISMATCH ||
      f.verify_result == X509_V_ERR_IP_ADDRESS_MISMATCH ||
      (f.verify_result == X509_V_ERR_UNSPECIFIED &&
       Holds(f.detail, "host name"));
  if (!host_mismatch) {
    return std::string("certificate verify failed: ") +
           X509_verify_cert_error_string(f.verify_result);
  }
  if (f.host.empty()) {
    return "certificate is not valid for this host";
  }
  return "certificate is not valid for " + ErrorToken(f.host);
}

// The connection failed while the reply was being sent or read.
std::string LostCause(const TransferFailure& f) {
  // libcurl's own cap on one reply's header lines, which is the program's cap
  // too, may be met first.
  if (f.detail.starts_with("Too large response headers")) {
    return ReplyHeadersTooLarge(f.max_header_bytes);
  }
  // A later handshake's certificate, should one ever be verified.
  if (f.tls.verify_error != X509_V_OK) {
    TransferFailure later = f;
    later.verify_result = f.tls.verify_error;
    return VerifyCause(later);
  }
  if (f.tls.hello_requests != 0) {
    return kRenegotiationRefused;
  }
  // Each key update the server asks for is answered; a server that closes
  // while it floods them makes the answer fail.
  if (f.tls.key_updates != 0 &&
      (f.os_errno == EPIPE || f.os_errno == ECONNRESET)) {
    return kKeyUpdateClose;
  }
  return f.os_errno != 0 ? ErrnoText(f.os_errno) : "connection lost";
}

// strerror_r comes in two forms: the GNU one returns the message, which may lie
// elsewhere than `buffer`; the POSIX one writes it into `buffer` and returns
// 0, or an error number when it cannot.
[[maybe_unused]] const char* MessageOf(const char* returned,
                                       const char* buffer) {
  (void)buffer;
  return returned;
}
[[maybe_unused]] const char* MessageOf(int returned, const char* buffer) {
  return returned == 0 ? buffer : "unknown error";
}

}  // namespace

std::string ErrnoText(long os_errno) {
  // strerror may write an unknown number's message into storage that every
  // thread shares; strerror_r writes it into the caller's.
  char buffer[256] = {};
  std::string text = MessageOf(
      strerror_r(static_cast<int>(os_errno), buffer, sizeof(buffer)), buffer);
  if (!text.empty()) {
    text[0] = AsciiToLower(text[0]);
  }
  return text;
}

std::string TransferCause(const TransferFailure& f) {
  switch (f.code) {
    case CURLE_WRITE_ERROR:
      if (!f.callback_failure.empty()) {
        return std::string(f.callback_failure);
      }
      break;
    case CURLE_OUT_OF_MEMORY:
      return std::string(kOutOfMemory);
    case CURLE_COULDNT_RESOLVE_HOST:
      return "no such host";
    case CURLE_COULDNT_CONNECT:
      if (f.socket_errno != 0) {
        return ErrnoText(f.socket_errno);  // EMFILE: too many open files
      }
      return f.os_errno != 0 ? ErrnoText(f.os_errno) : "could not connect";
    case CURLE_OPERATION_TIMEDOUT:
      return f.connected ? "timed out awaiting the reply"
                         : "timed out while connecting";
    case CURLE_PEER_FAILED_VERIFICATION:
      return VerifyCause(f);
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the whole body arrived";
    case CURLE_GOT_NOTHING:
      return "server closed the connection without replying";
    case CURLE_WEIRD_SERVER_REPLY:
      // libcurl refuses some values itself, before the header callback sees
      // them (an empty one, a negative one): they get the program's text.
      if (f.detail.starts_with("Invalid Content-Length")) {
        return kInvalidContentLength;
      }
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return LostCause(f);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The transport refuses other schemes before libcurl sees them, so here
      // it is the reply that libcurl would not read as HTTP/1.x.
      return Holds(f.detail, "HTTP/0.9") ? kNoStatusLine
                                         : kUnsupportedHttpVersion;
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    default:
      break;
  }
  std::string text = curl_easy_strerror(f.code);
  if (!f.detail.empty()) {
    text.append(" (").append(f.detail).append(")");
  }
  return text;
}

}  // namespace kelvara
