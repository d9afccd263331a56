/*
 * Runs the peers that transport tests talk to: a Python script in a child process, an OpenSSL
 * server in a thread, and arbitrary programs with captured output. Both servers take a port that
 * the constructor learns before it returns, so a test checks error() and then connects. The child
 * processes share the argument building and the bounded wait, which also reaps them. The threaded
 * server serves one connection and leaves a text saying how it ended, which is read only after the
 * thread is joined.
 */
#include "tests/support/tls_test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

extern char** environ;

namespace kelvara::testing {
namespace {

// Bounds both the wait for the script's port line and a whole renegotiation.
constexpr auto kStartLimit = std::chrono::seconds(10);

// The pointers refer to the strings in `args`, which must stay alive and unchanged until the spawn
// call returns. The null at the end marks the end of the list for that call.
std::vector<char*> CArgs(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  out.reserve(args.size());
  for (std::string& a : args) {
    out.push_back(a.data());
  }
  out.push_back(nullptr);
  return out;
}

// Waits for `pid` at most until `deadline`; kills it after that. Returns the
// exit status, or -1 when it was killed or ended by a signal.
int WaitBounded(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (true) {
    // WNOHANG makes this a poll: 0 means the child still runs, so the loop checks the deadline and
    // sleeps 5 ms before asking again.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0) {
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait is for reaping the child, which would
      // otherwise remain a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One deleter with an overload per type serves the unique_ptr of the context and that of the
// connection.
struct SslDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Reads from `ssl` until the request's head has arrived; false when the
// connection ends or a read times out first.
bool ReadRequestHead(SSL* ssl) {
  std::string head;
  char buffer[4096];
  // The search covers all bytes so far, because the blank line may be split between reads, as in
  // "\r\n" at the end of one and "\r\n" at the start of the next.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n > 0) {
      head.append(buffer, static_cast<std::size_t>(n));
    } else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) {
      return false;
    }
  }
  return true;
}

// Asks the client to renegotiate, presenting `cert` this time, and replies
// once the new handshake is done. With SSL_MODE_AUTO_RETRY off, SSL_read
// returns after each handshake record, so the loop sees the handshake end.
std::string Renegotiate(SSL* ssl, const std::string& cert) {
  // The certificate is set before its key, since OpenSSL checks a key against the certificate
  // already in place. SSL_renegotiate only schedules the request; SSL_do_handshake sends it.
  if (SSL_use_certificate_chain_file(ssl, TestPkiFile(cert + ".pem").c_str()) !=
          1 ||
      SSL_use_PrivateKey_file(ssl, TestPkiFile(cert + ".key").c_str(),
                              SSL_FILETYPE_PEM) != 1 ||
      SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) {
    return "renegotiation not started";
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  char byte = 0;
  // The pending flag stays 1 until the new handshake is complete. The reads exist to drive that
  // handshake, so a byte of application data that arrives meanwhile is dropped.
  while (SSL_renegotiate_pending(ssl) == 1 &&
         std::chrono::steady_clock::now() < deadline) {
    const int n = SSL_read(ssl, &byte, 1);
    if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) {
      return "renegotiation failed";
    }
  }
  if (SSL_renegotiate_pending(ssl) == 1) {
    return "renegotiation timed out";
  }
  // The length of 2 is that of the body "{}", so the client knows the reply is complete without
  // the connection closing.
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
  return "renegotiated";
}

// SSL_key_update only queues a message and SSL_do_handshake writes it, so each pass sends one. The
// first failure, such as a client that has hung up, ends the loop, and the text then gives the
// smaller number sent.
std::string FloodKeyUpdates(SSL* ssl, std::size_t count) {
  std::size_t sent = 0;
  while (sent < count && SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1 &&
         SSL_do_handshake(ssl) == 1) {
    ++sent;
  }
  return "sent " + std::to_string(sent) + " key updates";
}

}  // namespace

OpenSslTestServer::OpenSslTestServer(const OpenSslServerOptions& options) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at 0, so the system picks a free one and tests can run side by side;
  // getsockname then reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    error_ = "cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the socket already listens: a client may connect before the thread reaches
  // accept. The options are captured by copy because the caller's may be gone while the thread
  // runs.
  thread_ = std::thread([this, options] { Serve(options); });
}

OpenSslTestServer::~OpenSslTestServer() {
  // Joining comes first because the thread uses the listening socket, and because destroying a
  // thread that is still joinable ends the process.
  Outcome();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
  }
}

std::string OpenSslTestServer::Outcome() {
  // The join is what makes reading `outcome_` free of a race, as the server thread writes it
  // without a lock. Later calls find nothing to join and return the same text; if listening
  // failed, the text is empty.
  if (thread_.joinable()) {
    thread_.join();
  }
  return outcome_;
}

void OpenSslTestServer::Serve(const OpenSslServerOptions& options) {
  const std::unique_ptr<SSL_CTX, SslDeleter> ctx(
      SSL_CTX_new(TLS_server_method()));
  const bool renegotiate = options.after_request == AfterRequest::kRenegotiate;
  if (!ctx ||
      SSL_CTX_use_certificate_chain_file(
          ctx.get(), TestPkiFile(options.cert + ".pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(),
                                  TestPkiFile(options.cert + ".key").c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    outcome_ = "no certificate";
    return;
  }
  // The protocol version is pinned because renegotiation exists only up to TLS 1.2 and key updates
  // only in TLS 1.3.
  if (renegotiate) {
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
    // Otherwise the client resumes its session, and no certificate is shown.
    SSL_CTX_set_options(ctx.get(),
                        SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  } else {
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  }
  SSL_CTX_clear_mode(ctx.get(), SSL_MODE_AUTO_RETRY);
  pollfd waiting = {listen_fd_, POLLIN, 0};
  // Without this bound, a test whose client never connects would hang in the join.
  const int fd = poll(&waiting, 1, 15'000) == 1
                     ? accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)
                     : -1;
  if (fd < 0) {
    outcome_ = "no connection";
    return;
  }
  const timeval limit = {3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
    outcome_ = "handshake failed";
  } else if (!ReadRequestHead(ssl.get())) {
    outcome_ = "no request";
  } else if (renegotiate) {
    outcome_ = Renegotiate(ssl.get(), options.renegotiation_cert);
  } else {
    outcome_ = FloodKeyUpdates(ssl.get(), options.key_updates);
  }
  // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free does not close it.
  // This line is reached after every outcome of the connection.
  close(fd);
}

std::string TestPkiFile(const std::string& name) {
  return std::string(KELVARA_TEST_PKI_DIR) + "/" + name;
}

TlsTestServer::TlsTestServer(const TlsServerOptions& options) {
  const std::string scenario =
      dir_.WriteFile("scenario.json", options.scenario_json);
  const std::string records = dir_.path().string() + "/requests";
  // Requests() reads from this same directory, so the two names must agree.
  std::filesystem::create_directory(records);
  std::vector<std::string> args = {
      "python3",      KELVARA_TLS_TEST_SERVER,
      "--cert",       TestPkiFile(options.cert + ".pem"),
      "--key",        TestPkiFile(options.cert + ".key"),
      "--scenario",   scenario,
      "--record-dir", records,
      "--lifetime",   "60"};
  if (options.stall_handshake) {
    args.push_back("--stall-handshake");
  }
  if (options.max_tls12) {
    args.insert(args.end(), {"--max-tls", "1.2"});
  }

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, through which it reports its port.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv = CArgs(args);
  const int rc =
      posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or a script that dies early would not show as end of
  // file and the read loop would wait out its full limit.
  close(pipe_fds[1]);
  if (rc != 0) {
    // Keeps the destructor from signalling a process that was never started.
    pid_ = -1;
    close(pipe_fds[0]);
    error_ = "cannot start python3";
    return;
  }
  // The script prints "PORT <n>" once it listens.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (line.find('\n') == std::string::npos) {
    // The time left is computed anew for each pass, so output that trickles in without a line feed
    // cannot extend the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {pipe_fds[0], POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char buffer[256];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. Whatever else was printed goes into the error.
  if (line.rfind("PORT ", 0) != 0) {
    error_ = "the test server did not start: " + line;
    return;
  }
  // For "PORT 4433\n" the rest is "4433\n", and stoi stops at the line feed, giving 4433.
  port_ = std::stoi(line.substr(5));
}

TlsTestServer::~TlsTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // The script gets 5 s to act on SIGTERM before it is killed. It has ended before `dir_`,
    // destroyed after this body, removes the files it writes.
    WaitBounded(pid_,
                std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
}

std::vector<std::string> TlsTestServer::Requests() const {
  std::vector<std::string> out;
  // Files are numbered from 1 and the first gap ends the list: with files 1, 2 and 4 present, two
  // requests are returned.
  for (int i = 1;; ++i) {
    const std::string file = dir_.path().string() + "/requests/request-" +
                             std::to_string(i) + ".bin";
    if (!std::filesystem::exists(file)) {
      break;
    }
    out.push_back(ReadFile(file));
  }
  return out;
}

ProcessOutcome RunProcess(const std::vector<std::string>& argv_in,
                          const std::vector<std::string>& env_in,
                          std::chrono::milliseconds limit) {
  // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
  // pipe while the parent only waits for its exit.
  ScopedTempDir dir;
  const std::string out_file = dir.path().string() + "/out",
                    err_file = dir.path().string() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // In a cross build the program runs through the emulator that runs the tests.
  std::vector<std::string> args;
  std::string_view emulator = KELVARA_TEST_EMULATOR;
  // Splits the emulator command at its commas into leading arguments: "a,b" gives "a" and "b"
  // ahead of the program. The last piece has no comma, so it is taken whole and empties the view.
  while (!emulator.empty()) {
    const std::size_t comma = emulator.find(',');
    args.emplace_back(emulator.substr(0, comma));
    emulator.remove_prefix(comma == std::string_view::npos ? emulator.size()
                                                           : comma + 1);
  }
  args.insert(args.end(), argv_in.begin(), argv_in.end());
  std::vector<std::string> env = env_in;
  std::vector<char*> argv = CArgs(args), envp = CArgs(env);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ProcessOutcome outcome;
  if (rc != 0) {
    return outcome;
  }
  outcome.exit_status =
      WaitBounded(pid, std::chrono::steady_clock::now() + limit);
  // Read once the child is gone, so the files hold all it wrote, including what it printed before
  // being killed at the limit.
  outcome.out = ReadFile(out_file);
  outcome.err = ReadFile(err_file);
  return outcome;
}

}  // namespace kelvara::testing
