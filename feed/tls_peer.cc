#include "feed/tls_peer.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace kelvara {
namespace {

bool IsIpAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Binds `host` into the verification of every connection made from `ctx`. The
// flags are libcurl's rules for a name: a wildcard stands for a whole
// left-most label only. An IP address must be named as an address.
bool BindHost(SSL_CTX* ctx, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  if (param == nullptr || host.empty()) {
    return false;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (IsIpAddress(host)) {
    return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  }
  return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

// Counts the handshake messages the server sends once the connection is up.
// A refused renegotiation is answered by OpenSSL itself; this only notes it.
void OnTlsMessage(int write_p, int /*version*/, int content_type,
                  const void* buf, std::size_t len, SSL* /*ssl*/, void* arg) {
  if (write_p != 0 || content_type != SSL3_RT_HANDSHAKE || len == 0 ||
      arg == nullptr) {
    return;
  }
  auto& events = *static_cast<TlsPeerEvents*>(arg);
  switch (*static_cast<const unsigned char*>(buf)) {
    case SSL3_MT_HELLO_REQUEST:
      ++events.hello_requests;
      break;
    case SSL3_MT_KEY_UPDATE:
      ++events.key_updates;
      break;
    default:
      break;
  }
}

// The slot of a TLS context that points to its connection's TlsPeerEvents.
int EventsIndex() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Notes the first certificate that fails verification; the handshake then
// fails as OpenSSL's own verification decides.
int OnVerify(int preverified, X509_STORE_CTX* store_ctx) {
  if (preverified == 1) {
    return 1;
  }
  const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(
      store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* events = ssl == nullptr
                     ? nullptr
                     : static_cast<TlsPeerEvents*>(SSL_CTX_get_ex_data(
                           SSL_get_SSL_CTX(ssl), EventsIndex()));
  if (events != nullptr && events->verify_error == X509_V_OK) {
    events->verify_error = X509_STORE_CTX_get_error(store_ctx);
  }
  return 0;
}

}  // namespace

CURLcode OnSslContext(CURL* /*handle*/, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto& peer = *static_cast<TlsPeer*>(user);
  // Replaces whatever store libcurl prepared: the given roots are the only ones
  // trusted.
  if (!peer.store.has_value() || peer.store->get() == nullptr) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(ctx, peer.store->get());
  SSL_CTX_set_keylog_callback(ctx, nullptr);  // no session keys leave
  // libcurl checks the name once, after the first handshake; a renegotiation
  // could present another certificate after that. Refuse it, and let OpenSSL
  // hold any handshake to the name as well.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  if (!BindHost(ctx, peer.host)) {
    return CURLE_OUT_OF_MEMORY;
  }
  if (EventsIndex() < 0 ||
      SSL_CTX_set_ex_data(ctx, EventsIndex(), &peer.events) != 1) {
    return CURLE_OUT_OF_MEMORY;
  }
  // As libcurl sets it, with a note of what failed.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, OnVerify);
  SSL_CTX_set_msg_callback(ctx, OnTlsMessage);
  SSL_CTX_set_msg_callback_arg(ctx, &peer.events);
  return CURLE_OK;
}

}  // namespace kelvara
