// A TLS connection set up as the transport sets up each of its own, driven
// here by a plain OpenSSL client, so that a later handshake can be let through
// on purpose: the name bound into OpenSSL's verification must then hold it.
#include "feed/tls_peer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_roots.h"
#include "tests/support/tls_test_server.h"

namespace kelvara {
namespace {

using testing::AfterRequest;
using testing::OpenSslTestServer;
using testing::TestCaRoots;

struct SslDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

struct ClientRun {
  bool replied = false;
  TlsPeerEvents events;
};

// Sends one request to `port` on a connection from a context that
// OnSslContext prepared for "localhost", and reads until the connection ends.
ClientRun RunClient(int port, bool allow_renegotiation) {
  TlsPeer peer;
  peer.store.emplace(TestCaRoots());
  peer.host = "localhost";
  const std::unique_ptr<SSL_CTX, SslDeleter> ctx(
      SSL_CTX_new(TLS_client_method()));
  EXPECT_EQ(OnSslContext(nullptr, ctx.get(), &peer), CURLE_OK);
  if (allow_renegotiation) {
    SSL_CTX_clear_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const timeval limit = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ClientRun run;
  const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      SSL_set_fd(ssl.get(), fd) == 1 && SSL_connect(ssl.get()) == 1) {
    const std::string request = "POST / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
    std::string reply;
    char buffer[256];
    int n = 0;
    while ((n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    run.replied = reply.starts_with("HTTP/1.1 200");
  }
  close(fd);
  run.events = peer.events;
  return run;
}

TEST(TlsPeer, HoldsEveryHandshakeToTheNameAndTheRoots) {
  struct Case {
    const char* cert;  // presented at the renegotiation
    bool allow_renegotiation;
    bool replied;
    long verify_error;
    const char* server_outcome;
  };
  const std::vector<Case> cases = {
      // As the transport runs: refused, whatever the certificate.
      {"server", false, false, X509_V_OK, "renegotiation failed"},
      {"other", false, false, X509_V_OK, "renegotiation failed"},
      // Let through on purpose, the later handshake meets the same checks
      // as the first.
      {"server", true, true, X509_V_OK, "renegotiated"},
      {"other", true, false, X509_V_ERR_HOSTNAME_MISMATCH,
       "renegotiation failed"},
      {"untrusted", true, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       "renegotiation failed"},
      {"expired", true, false, X509_V_ERR_CERT_HAS_EXPIRED,
       "renegotiation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) +
                 (c.allow_renegotiation ? ", allowed" : ", refused"));
    OpenSslTestServer server({.after_request = AfterRequest::kRenegotiate,
                              .renegotiation_cert = c.cert});
    ASSERT_EQ(server.error(), "");
    const ClientRun run = RunClient(server.port(), c.allow_renegotiation);
    EXPECT_EQ(run.replied, c.replied);
    EXPECT_EQ(run.events.hello_requests, 1u);
    EXPECT_EQ(run.events.verify_error, c.verify_error);
    EXPECT_EQ(server.Outcome(), c.server_outcome);
  }
}

}  // namespace
}  // namespace kelvara
