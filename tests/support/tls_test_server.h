// TlsTestServer: runs tests/support/tls_test_server.py on 127.0.0.1 for one
// test, with a certificate of the build's test PKI, and kills it when the
// object goes away. Start-up is bounded (10 s); the script also ends by itself
// after a minute. Not thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_
#define KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

namespace kelvara::testing {

struct TlsServerOptions {
  // Base name of the certificate and key in the test PKI: server, other,
  // expired, untrusted.
  std::string cert = "server";
  // The scenario, as the script documents it.
  std::string scenario_json = "{}";
  bool stall_handshake = false;
  bool max_tls12 = false;
};

class TlsTestServer {
 public:
  explicit TlsTestServer(const TlsServerOptions& options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Empty when the server runs; otherwise why it does not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "localhost:<port>", an API host for the client.
  std::string host() const { return "localhost:" + std::to_string(port_); }
  // The raw bytes of each request received so far, in order.
  std::vector<std::string> Requests() const;

 private:
  ScopedTempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// What an OpenSslTestServer does once it has read the request.
enum class AfterRequest {
  // Asks for a TLS 1.2 renegotiation (SSL_renegotiate) and presents
  // `renegotiation_cert` in it; replies once the new handshake is done.
  kRenegotiate,
  // Sends `key_updates` TLS 1.3 key updates, each asking for one in return,
  // and closes the connection without reading or replying.
  kKeyUpdates,
};

struct OpenSslServerOptions {
  AfterRequest after_request = AfterRequest::kRenegotiate;
  // The certificate of the first handshake, by base name in the test PKI.
  std::string cert = "server";
  std::string renegotiation_cert = "other";
  std::size_t key_updates = 100'000;
};

// OpenSslTestServer: a TLS server on 127.0.0.1, in a thread of the test
// process, for the handshakes that the scripted server cannot make: it serves
// one connection as the options say. Every wait is bounded (15 s to accept,
// 3 s for each read or write). Not thread-safe.
class OpenSslTestServer {
 public:
  explicit OpenSslTestServer(const OpenSslServerOptions& options);
  ~OpenSslTestServer();
  OpenSslTestServer(const OpenSslTestServer&) = delete;
  OpenSslTestServer& operator=(const OpenSslTestServer&) = delete;

  // Empty when the server listens; otherwise why it does not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string host() const { return "localhost:" + std::to_string(port_); }
  // Waits for the connection to end and says how it went on the server's
  // side: "renegotiated", "renegotiation failed", "sent N key updates",
  // "no connection", ...
  std::string Outcome();

 private:
  void Serve(const OpenSslServerOptions& options);

  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::string outcome_;
  std::thread thread_;
};

// A file of the test PKI that the build made (ca.pem, server.pem, ...).
std::string TestPkiFile(const std::string& name);

// Runs `argv` with exactly the environment `env` ("NAME=value" entries), its
// standard output and error going to files, and waits at most `limit`, killing
// it after that.
struct ProcessOutcome {
  int exit_status = -1;  // -1: killed or did not start
  std::string out;
  std::string err;
};
// In a cross build the program is started through the tests' emulator.
ProcessOutcome RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env,
                          std::chrono::milliseconds limit);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_
