#include "app/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace kelvara {

std::optional<Error> HostFileProblem(const HostFile& file,
                                     std::size_t max_bytes) {
  const std::string path(file.path);
  // O_NONBLOCK: opening a FIFO for reading returns at once, writer or not, and
  // a device that would wait for a carrier does not.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  const bool stated = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (file.kind == HostFileKind::kCharacter) {
    if (!stated || !S_ISCHR(status.st_mode)) {
      return Error{path + " is not a character device"};
    }
    return std::nullopt;
  }
  if (!stated || !S_ISREG(status.st_mode)) {
    return Error{path + " is not a regular file"};
  }
  if (static_cast<unsigned long long>(status.st_size) > max_bytes) {
    return Error{path + " is larger than " + std::to_string(max_bytes) +
                 " bytes"};
  }
  return std::nullopt;
}

std::optional<Error> FirstHostFileProblem(std::span<const HostFile> files,
                                          std::size_t max_bytes) {
  for (const HostFile& file : files) {
    if (std::optional<Error> problem = HostFileProblem(file, max_bytes)) {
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

std::vector<std::string> TimeZoneFiles(const char* tz, const char* tzdir) {
  if (tz == nullptr) {
    return {"/etc/localtime"};
  }
  std::string_view name(tz);
  if (name.empty()) {
    name = "Universal";
  } else if (name.front() == ':') {
    name.remove_prefix(1);
    if (name.empty()) {
      return {};
    }
  }
  if (name.front() == '/') {
    // No rule starts with '/': a path is never read as one.
    return {std::string(name)};
  }
  const std::string dir =
      std::string(tzdir != nullptr && *tzdir != '\0' ? tzdir
                                                     : "/usr/share/zoneinfo")
          .append("/");
  // Whether the name is read as a rule, and then whether the rule needs
  // posixrules, depends on the zone file's content as well: checking
  // posixrules for every name costs one look and misses no road.
  return {dir + std::string(name), dir + "posixrules"};
}

void LoadTimeZone() {
  for (const std::string& file :
       TimeZoneFiles(std::getenv("TZ"), std::getenv("TZDIR"))) {
    if (HostFileProblem({file, HostFileKind::kRegular}, kMaxHostFileBytes)) {
      ::setenv("TZ", kUtcWithoutFile, 1);
      break;
    }
  }
  ::tzset();
}

}  // namespace kelvara
