// TlsTestServer: runs tests/support/tls_test_server.py on 127.0.0.1 for one
// test, with a certificate of the build's test PKI, and kills it when the
// object goes away. Start-up is bounded (10 s); the script also ends by itself
// after a minute. Not thread-safe.
#ifndef KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_
#define KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_

#include <sys/types.h>

#include <chrono>
#include <string>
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
ProcessOutcome RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env,
                          std::chrono::milliseconds limit);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_TLS_TEST_SERVER_H_
