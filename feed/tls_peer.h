// TlsPeer: what holds a connection's server to the identity it first showed.
//
// Each TLS connection the transport makes trusts only the given roots, sends
// no session keys anywhere, refuses renegotiation (a server that asks is
// answered with a refusal, and in TLS 1.3 there is none), and has the host
// name it is made for bound into OpenSSL's own verification, with the wildcard
// rules libcurl applies: whatever handshake the connection ever sees is held
// to the same name, and fails as it happens. It also notes the handshake
// messages that only a server's later whims send, and the first certificate
// that failed, so that a failure after them can say what it was.
// Not thread-safe: one TlsPeer serves one transfer at a time.
#ifndef KELVARA_FEED_TLS_PEER_H_
#define KELVARA_FEED_TLS_PEER_H_

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

#include "feed/trust_store.h"

namespace kelvara {

// Handshake messages the server sent after the first handshake of the
// connection under way.
struct TlsPeerEvents {
  // Requests to renegotiate (TLS 1.2 and earlier), each refused.
  std::size_t hello_requests = 0;
  // TLS 1.3 key updates.
  std::size_t key_updates = 0;
  // The first error of a certificate that failed verification in any
  // handshake of the connection (an X509_V_ERR_* code); 0 (X509_V_OK) when
  // none failed.
  long verify_error = 0;
};

struct TlsPeer {
  // The only roots trusted; null when it could not be built, which fails the
  // handshake.
  std::optional<TrustStore> store;
  // The host name (or IP address) the connection is made to, as the server's
  // certificate must name it. Set before each request.
  std::string host;
  // Reset before each request.
  TlsPeerEvents events;
};

// libcurl's hook into each new TLS context (CURLOPT_SSL_CTX_FUNCTION, `user` a
// TlsPeer that outlives the connection). Fails the connection when the store
// is missing or the host cannot be bound.
CURLcode OnSslContext(CURL* handle, void* ssl_ctx, void* user);

}  // namespace kelvara

#endif  // KELVARA_FEED_TLS_PEER_H_
