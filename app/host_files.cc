#include "app/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace kelvara {

std::optional<Error> HostFileProblem(const std::string& path,
                                     std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading returns at once, writer or not.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  const bool stated = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (!stated || !S_ISREG(status.st_mode)) {
    return Error{path + " is not a regular file"};
  }
  if (static_cast<unsigned long long>(status.st_size) > max_bytes) {
    return Error{path + " is larger than " + std::to_string(max_bytes) +
                 " bytes"};
  }
  return std::nullopt;
}

std::optional<Error> FirstHostFileProblem(
    std::span<const std::string_view> files, std::size_t max_bytes) {
  for (std::string_view file : files) {
    if (std::optional<Error> problem =
            HostFileProblem(std::string(file), max_bytes)) {
      return problem;
    }
  }
  return std::nullopt;
}

std::optional<Error> CheckResolverFiles(std::string_view request_url) {
  std::optional<Error> problem =
      FirstHostFileProblem(kResolverFiles, kMaxHostFileBytes);
  if (!problem) {
    return std::nullopt;
  }
  return Error{std::string("Post \"")
                   .append(request_url)
                   .append("\": ")
                   .append(problem->text)};
}

std::optional<std::string> TimeZoneFile(const char* tz, const char* tzdir) {
  if (tz == nullptr) {
    return "/etc/localtime";
  }
  std::string_view name(tz);
  if (name.empty()) {
    name = "Universal";
  } else if (name.front() == ':') {
    name.remove_prefix(1);
    if (name.empty()) {
      return std::nullopt;
    }
  }
  if (name.front() == '/') {
    return std::string(name);
  }
  std::string dir =
      tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  return dir.append("/").append(name);
}

void LoadTimeZone() {
  const std::optional<std::string> file =
      TimeZoneFile(std::getenv("TZ"), std::getenv("TZDIR"));
  if (file && HostFileProblem(*file, kMaxHostFileBytes)) {
    ::setenv("TZ", kUtcWithoutFile, 1);
  }
  ::tzset();
}

}  // namespace kelvara
