#include "tests/support/tls_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kelvara::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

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
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0) {
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string TestPkiFile(const std::string& name) {
  return std::string(KELVARA_TEST_PKI_DIR) + "/" + name;
}

TlsTestServer::TlsTestServer(const TlsServerOptions& options) {
  const std::string scenario =
      dir_.WriteFile("scenario.json", options.scenario_json);
  const std::string records = dir_.path().string() + "/requests";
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
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv = CArgs(args);
  const int rc =
      posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(pipe_fds[0]);
    error_ = "cannot start python3";
    return;
  }
  // The script prints "PORT <n>" once it listens.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (line.find('\n') == std::string::npos) {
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
  if (line.rfind("PORT ", 0) != 0) {
    error_ = "the test server did not start: " + line;
    return;
  }
  port_ = std::stoi(line.substr(5));
}

TlsTestServer::~TlsTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitBounded(pid_,
                std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
}

std::vector<std::string> TlsTestServer::Requests() const {
  std::vector<std::string> out;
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
  std::vector<std::string> args = argv_in, env = env_in;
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
  outcome.out = ReadFile(out_file);
  outcome.err = ReadFile(err_file);
  return outcome;
}

}  // namespace kelvara::testing
