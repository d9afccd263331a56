/*
 * Tests a check on single host files, the same check over a list, and the paths that a TZ and
 * TZDIR pair leads to. The file checks run against real entries made in a temporary directory and
 * answer with an error or with nothing; a missing file counts as no problem. The time zone cases
 * only compare path strings, so they need no zone data on the machine.
 */
#include "app/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

namespace kelvara {
namespace {

using testing::ScopedTempDir;

TEST(HostFileProblem, TakesAFileOfItsKindWithinTheBoundOrNone) {
  ScopedTempDir dir;
  const std::filesystem::path& p = dir.path();
  dir.WriteFile("small", "127.0.0.1 localhost\n");
  dir.WriteFile("at_bound", std::string(100, 'x'));
  dir.WriteFile("over_bound", std::string(101, 'x'));
  // Nothing writes to this FIFO, so a check that opened it for reading in the usual blocking way
  // would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((p / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(p / "directory");
  // The device is reached through a link, so the character device case passes only if the check
  // follows links.
  std::filesystem::create_symlink("/dev/zero", p / "device");
  std::filesystem::create_symlink(p / "small", p / "link_to_small");
  // 400 MiB that take no disk.
  dir.WriteFile("sparse", "");
  ASSERT_EQ(truncate((p / "sparse").c_str(), std::int64_t{400} << 20), 0);
  constexpr HostFileKind kRegular = HostFileKind::kRegular;
  constexpr HostFileKind kCharacter = HostFileKind::kCharacter;
  struct Case {
    const char* name;
    HostFileKind kind;
    // The expected message without its directory, or nullopt when the file must be accepted.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"small", kRegular, std::nullopt},
      {"at_bound", kRegular, std::nullopt},
      {"link_to_small", kRegular, std::nullopt},
      {"missing", kRegular, std::nullopt},  // the library finds it missing too
      {"over_bound", kRegular, "over_bound is larger than 100 bytes"},
      {"sparse", kRegular, "sparse is larger than 100 bytes"},
      {"fifo", kRegular, "fifo is not a regular file"},
      {"directory", kRegular, "directory is not a regular file"},
      {"device", kRegular, "device is not a regular file"},
      // A random source is a device, and has no size.
      {"device", kCharacter, std::nullopt},
      {"missing", kCharacter, std::nullopt},
      {"fifo", kCharacter, "fifo is not a character device"},
      {"small", kCharacter, "small is not a character device"},
      {"directory", kCharacter, "directory is not a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (p / c.name).string();
    const std::optional<Error> got = HostFileProblem({path, c.kind}, 100);
    // ASSERT rather than EXPECT, because the text comparison below dereferences got, which must
    // hold an error by then.
    ASSERT_EQ(got.has_value(), c.want.has_value())
        << (got ? got->text : std::string());
    if (c.want) {
      // Joining the directory with the whole sentence works because the message starts with the
      // path: p / "fifo is not a regular file" is the path of fifo followed by the reason.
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
  // The first two entries pass, so the error must come from the third, a FIFO listed as a
  // character device.
  const HostFile files[] = {{good, HostFileKind::kRegular},
                            {"/dev/null", HostFileKind::kCharacter},
                            {fifo, HostFileKind::kCharacter},
                            {"/nonexistent/x", HostFileKind::kRegular}};
  const std::optional<Error> first = FirstHostFileProblem(files, 100);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->text, fifo + " is not a character device");
  EXPECT_FALSE(FirstHostFileProblem(std::span(files).first(2), 100));
}

TEST(TimeZoneFiles, FollowsTheCLibrarysRules) {
  using Files = std::vector<std::string>;
  const std::string zoneinfo = "/usr/share/zoneinfo/";
  const std::string rules = zoneinfo + "posixrules";
  struct Case {
    const char* name;
    // Null stands for an unset variable, which differs from an empty one: unset gives
    // /etc/localtime, empty gives Universal and posixrules.
    const char* tz;
    const char* tzdir;
    Files want;
  };
  const Case cases[] = {
      {"unset", nullptr, nullptr, {"/etc/localtime"}},
      {"unset, TZDIR given", nullptr, "/z", {"/etc/localtime"}},
      {"empty", "", nullptr, {zoneinfo + "Universal", rules}},
      {"colon alone", ":", nullptr, {}},
      {"name", "Asia/Shanghai", nullptr, {zoneinfo + "Asia/Shanghai", rules}},
      {"name after colon",
       ":Asia/Shanghai",
       nullptr,
       {zoneinfo + "Asia/Shanghai", rules}},
      {"name under TZDIR",
       "Asia/Shanghai",
       "/z",
       {"/z/Asia/Shanghai", "/z/posixrules"}},
      {"empty TZDIR", "UTC", "", {zoneinfo + "UTC", rules}},
      {"rule, tried as a file first",
       "CST-8",
       nullptr,
       {zoneinfo + "CST-8", rules}},
      // Daylight saving time without dates: they come from posixrules.
      {"rule without dates", "AAA5BBB", "/z", {"/z/AAA5BBB", "/z/posixrules"}},
      {"path", "/tmp/zone", "/z", {"/tmp/zone"}},
      {"path after colon", ":/tmp/zone", nullptr, {"/tmp/zone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Vector equality compares order too, so the zone's own file has to come before posixrules.
    EXPECT_EQ(TimeZoneFiles(c.tz, c.tzdir), c.want);
  }
}

}  // namespace
}  // namespace kelvara
