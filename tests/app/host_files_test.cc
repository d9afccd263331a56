#include "app/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scoped_temp_dir.h"

namespace kelvara {
namespace {

using testing::ScopedTempDir;

TEST(HostFileProblem, TakesARegularFileWithinTheBoundOrNone) {
  ScopedTempDir dir;
  const std::filesystem::path& p = dir.path();
  dir.WriteFile("small", "127.0.0.1 localhost\n");
  dir.WriteFile("at_bound", std::string(100, 'x'));
  dir.WriteFile("over_bound", std::string(101, 'x'));
  ASSERT_EQ(mkfifo((p / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(p / "directory");
  std::filesystem::create_symlink("/dev/zero", p / "device");
  std::filesystem::create_symlink(p / "small", p / "link_to_small");
  // 400 MiB that take no disk.
  dir.WriteFile("sparse", "");
  ASSERT_EQ(truncate((p / "sparse").c_str(), std::int64_t{400} << 20), 0);
  struct Case {
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"small", std::nullopt},
      {"at_bound", std::nullopt},
      {"link_to_small", std::nullopt},
      {"missing", std::nullopt},  // the library finds it missing too
      {"over_bound", "over_bound is larger than 100 bytes"},
      {"sparse", "sparse is larger than 100 bytes"},
      {"fifo", "fifo is not a regular file"},
      {"directory", "directory is not a regular file"},
      {"device", "device is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (p / c.name).string();
    const std::optional<Error> got = HostFileProblem(path, 100);
    ASSERT_EQ(got.has_value(), c.want.has_value())
        << (got ? got->text : std::string());
    if (c.want) {
      EXPECT_EQ(got->text, (p / *c.want).string());
    }
  }
}

TEST(FirstHostFileProblem, NamesTheFirstUnusableFileInOrder) {
  ScopedTempDir dir;
  dir.WriteFile("good", "x");
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string good = (dir.path() / "good").string();
  const std::string_view files[] = {good, fifo, "/nonexistent/x"};
  const std::optional<Error> first = FirstHostFileProblem(files, 100);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->text, fifo + " is not a regular file");
  EXPECT_FALSE(FirstHostFileProblem(std::span(files).first(1), 100));
}

TEST(TimeZoneFile, FollowsTheCLibrarysRules) {
  struct Case {
    const char* name;
    const char* tz;
    const char* tzdir;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"unset", nullptr, nullptr, "/etc/localtime"},
      {"unset, TZDIR given", nullptr, "/z", "/etc/localtime"},
      {"empty", "", nullptr, "/usr/share/zoneinfo/Universal"},
      {"colon alone", ":", nullptr, std::nullopt},
      {"name", "Asia/Shanghai", nullptr, "/usr/share/zoneinfo/Asia/Shanghai"},
      {"name after colon", ":Asia/Shanghai", nullptr,
       "/usr/share/zoneinfo/Asia/Shanghai"},
      {"name under TZDIR", "Asia/Shanghai", "/z", "/z/Asia/Shanghai"},
      {"empty TZDIR", "UTC", "", "/usr/share/zoneinfo/UTC"},
      {"rule, tried as a file first", "CST-8", nullptr,
       "/usr/share/zoneinfo/CST-8"},
      {"path", "/tmp/zone", "/z", "/tmp/zone"},
      {"path after colon", ":/tmp/zone", nullptr, "/tmp/zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeZoneFile(c.tz, c.tzdir), c.want);
  }
}

}  // namespace
}  // namespace kelvara
