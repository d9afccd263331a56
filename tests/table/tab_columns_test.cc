/*
 * Checks how the tab width is chosen, from a single value up to the whole lookup. The first tests
 * hand text straight to ParseTabWidth and EditorConfigTabWidth; later ones run TabColumnsFor on
 * temporary directories, with the environment passed as an argument. Together the cases fix the
 * order of the sources: a valid variable, an .editorconfig in the directory or above it, project
 * markers and source files, a vt52 terminal, and last 8. Lookups that could block, or that need
 * another working directory, run in a forked child through InChild, which brings back one int over
 * a pipe.
 */
#include "table/tab_columns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "table/text_width.h"
#include "tests/support/scoped_temp_dir.h"

namespace kelvara {
namespace {

using testing::ScopedTempDir;

// The whole text must be one number: an optional plus sign and digits, with nothing around them.
// Values above 32 are lowered to 32 instead of refused, even when no int could hold them, as with
// the long run of nines.
TEST(ParseTabWidth, AcceptsSignedDecimalIntegersFromOneUp) {
  struct Case {
    const char* input;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"4", 4},
      {"+4", 4},
      {"32", 32},
      {"33", 32},
      {"100", 32},
      {"0004", 4},
      {"99999999999999999999999", 32},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-4", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"abc", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4x", std::nullopt},
      {"0x10", std::nullopt},
      {"+-4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ParseTabWidth(c.input), c.want);
  }
}

TEST(EditorConfigTabWidth,
     PrefersMatchingSectionsAndFallsBackToTheFirstOtherValue) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<int> want;
  };
  // A value under a matching section is taken at once; one from elsewhere is held as a fallback,
  // and the first one held stays. With 3 under [*.md] and then 5 under [*.py], the 3 is held and
  // the 5 wins; with 7 under [*.txt] instead, the 3 is returned. A value before the first header
  // is a fallback too, so 5 there loses to a later 3 under [*].
  const Case cases[] = {
      {"star section", "[*]\nindent_size = 2\n", 2},
      {"indent_size tab alone", "[*]\nindent_size = tab\n", std::nullopt},
      {"tab then tab_width", "[*]\nindent_size = tab\ntab_width = 6\n", 6},
      {"other section only: fallback", "[*.md]\ntab_width = 3\n", 3},
      {"matching section beats earlier fallback",
       "[*.md]\ntab_width = 3\n[*.py]\ntab_width = 5\n", 5},
      {"first fallback kept", "[*.md]\ntab_width = 3\n[*.txt]\ntab_width = 7\n",
       3},
      {"first matching value ends the file",
       "[*]\ntab_width = 2\ntab_width = 9\n", 2},
      {"json matches through .js", "[*.json]\nindent_size=4\n", 4},
      {"braces are not expanded", "[*.{md,txt}]\nindent_size=6\n", 6},
      {"before any header: no section", "tab_width = 5\n[*]\nindent_size = 3\n",
       3},
      {"before any header alone", "tab_width = 5\n", 5},
      {"key case matters", "[*]\nTab_Width = 5\n", std::nullopt},
      {"other keys ignored", "[*]\nindent_style = tab\n", std::nullopt},
      {"comments and blanks", "# x\n; y\n\n  [*]  \r\n\t tab_width\t=\t7 \r\n",
       7},
      {"invalid value skipped",
       "[*]\ntab_width = 0\ntab_width = x\ntab_width = 3\n", 3},
      {"value capped", "[*]\ntab_width = 64\n", 32},
      {"line without equals skipped", "[*]\ntab_width\nindent_size = 2\n", 2},
      {"value split at the first equals", "[*]\ntab_width = 2=3\n",
       std::nullopt},
      {"no final newline", "[*]\ntab_width = 4", 4},
      {"top-most key has no effect", "root = true\n[*.md]\nindent_size = 2\n",
       2},
      {"too long line ends the file, keeping what came before",
       "[*.md]\ntab_width = 3\n" +
           std::string(std::size_t{64} * 1024 + 1, 'x') +
           "\n[*]\ntab_width = 5\n",
       3},
      {"line of exactly 64 KiB is read",
       std::string(std::size_t{64} * 1024, ' ') + "\n[*]\ntab_width = 5\n", 5},
  };
  // The two long-line cases sit on either side of 64 KiB. One byte more stops the reading, so the
  // 5 under [*] goes unseen and the held 3 is the answer; at exactly 64 KiB reading goes on to the
  // 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EditorConfigTabWidth(c.file), c.want);
  }
}

class TabColumnsForTest : public ::testing::Test {
 protected:
  int InDir(const Environment& env) const {
    return TabColumnsFor(env, dir_.path());
  }

  ScopedTempDir dir_;
};

TEST_F(TabColumnsForTest, TakesTheFirstValidEnvironmentVariable) {
  struct Case {
    const char* name;
    Environment env;
    int want;
  };
  // The variables are tried in the order TABWIDTH, TS, VIM_TABSTOP, and an invalid value is passed
  // over instead of ending the search: TABWIDTH 0 with TS 3 gives 3. TERM is looked at after them,
  // in either letter case.
  const Case cases[] = {
      {"nothing", {}, 8},
      {"TABWIDTH 4", {{"TABWIDTH", "4"}}, 4},
      {"TABWIDTH 100", {{"TABWIDTH", "100"}}, 32},
      {"TABWIDTH 0, TS next", {{"TABWIDTH", "0"}, {"TS", "3"}}, 3},
      {"TABWIDTH abc, TS next", {{"TABWIDTH", "abc"}, {"TS", "3"}}, 3},
      {"TABWIDTH blank 4, TS next", {{"TABWIDTH", " 4"}, {"TS", "3"}}, 3},
      {"TS before VIM_TABSTOP", {{"TS", "5"}, {"VIM_TABSTOP", "6"}}, 5},
      {"VIM_TABSTOP", {{"TABWIDTH", ""}, {"VIM_TABSTOP", "6"}}, 6},
      {"TERM vt52", {{"TERM", "vt52"}}, 2},
      {"TERM containing VT52", {{"TERM", "dec-VT52-x"}}, 2},
      {"variable beats vt52", {{"TERM", "vt52"}, {"TS", "7"}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InDir(c.env), c.want);
  }
}

TEST_F(TabColumnsForTest, ReadsEditorConfigsUpwardFromTheWorkingDirectory) {
  dir_.WriteFile(".editorconfig", "[*]\nindent_size = 2\n");
  dir_.WriteFile("a/.editorconfig",
                 "[*]\nindent_size = tab\n");  // gives nothing
  std::filesystem::create_directories(dir_.path() / "a/b");
  EXPECT_EQ(TabColumnsFor({}, dir_.path() / "a/b"), 2);
  // A nearer file wins even with a mere fallback: this 3 under [*.md] beats the 2 under [*] two
  // levels up, since matching is weighed within one file and not across files.
  dir_.WriteFile("a/b/.editorconfig", "[*.md]\ntab_width = 3\n");
  EXPECT_EQ(TabColumnsFor({}, dir_.path() / "a/b"), 3);
  EXPECT_EQ(TabColumnsFor({{"TABWIDTH", "5"}}, dir_.path() / "a/b"), 5);
}

// `body` in a child process, so that a lookup that blocks fails the test
// within a bound instead of hanging it: nothing when the child has not
// answered after 10 s.
std::optional<int> InChild(const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int columns = body();
    // Returning instead would let the child go on through the remaining tests as a second copy of
    // the program. _exit also skips flushing the output buffers copied from the parent, whose text
    // would appear twice.
    _exit(write(fds[1], &columns, sizeof columns) == sizeof columns ? 0 : 1);
  }
  // The parent must drop its own write end. Then a child that dies without answering leaves the
  // pipe without a writer: poll wakes at once, the read gives 0 bytes and the result stays empty.
  // With this end open, the wait would last the full 10 s.
  close(fds[1]);
  std::optional<int> result;
  pollfd ready{fds[0], POLLIN, 0};
  int columns = 0;
  if (pid > 0 && poll(&ready, 1, 10'000) == 1 &&
      read(fds[0], &columns, sizeof columns) == sizeof columns) {
    result = columns;
  }
  close(fds[0]);
  // The kill comes first because waitpid would hang on a child that is still blocked. A child that
  // has already ended keeps its pid until waitpid, so the signal can't hit another process. After
  // a failed fork pid is -1, which kill takes as every process it may signal, hence the check.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

std::optional<int> TabColumnsInChild(const std::filesystem::path& cwd) {
  return InChild([&cwd] { return TabColumnsFor({}, cwd); });
}

// Issue 26: the walk kept the whole path of every directory above the working
// directory, memory growing with the square of its depth. It now goes up
// through "..", and reaches an ".editorconfig" above a working directory whose
// path is longer than any path the kernel opens (PATH_MAX, 4096 bytes).
TEST(Regression, Issue26EditorConfigWalkReachesAboveAVeryDeepDirectory) {
  constexpr int kLevels = 1500;  // "ddd/" each: a path of some 6000 bytes
  ScopedTempDir dir;
  dir.WriteFile(".editorconfig", "[*]\ntab_width = 3\n");
  // chdir acts on the whole process, so the descent happens in the child and the parent's working
  // directory stays as it was. The failure codes -1 and -2 can't be mistaken for the expected 3.
  const std::optional<int> columns = InChild([&dir] {
    if (chdir(dir.path().c_str()) != 0) {
      return -1;
    }
    for (int i = 0; i < kLevels; ++i) {
      if (mkdir("ddd", 0700) != 0 || chdir("ddd") != 0) {
        return -1;
      }
    }
    const int found = TabColumnsFor({}, ".");
    // Removed here: the temporary directory's own removal takes paths.
    for (int i = 0; i < kLevels; ++i) {
      if (chdir("..") != 0 || rmdir("ddd") != 0) {
        return -2;
      }
    }
    return found;
  });
  EXPECT_EQ(columns, 3);
}

// Issue 22: a FIFO or a link to a device as ".editorconfig" blocked the run
// for ever. Anything but a regular file is unreadable, and the search goes on.
TEST(Regression, Issue22EditorConfigThatIsNoRegularFileIsSkipped) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // A FIFO opened for reading normally waits for a writer, and the two devices never reach an end
  // of file. The links also show that the type that matters is the target's, not the link's own.
  // The 3 expected below stands one directory up, so it proves that the walk went on.
  const Case cases[] = {
      {"FIFO without a writer",
       [](const std::filesystem::path& p) {
         // On failure ASSERT_EQ leaves this lambda alone; the loop still runs the lookup, with the
         // test already marked as failed.
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       }},
      {"link to /dev/zero",
       [](const std::filesystem::path& p) {
         std::filesystem::create_symlink("/dev/zero", p);
       }},
      {"link to /dev/urandom",
       [](const std::filesystem::path& p) {
         std::filesystem::create_symlink("/dev/urandom", p);
       }},
      {"directory",
       [](const std::filesystem::path& p) {
         std::filesystem::create_directory(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    dir.WriteFile(".editorconfig", "[*]\ntab_width = 3\n");
    std::filesystem::create_directory(dir.path() / "wd");
    c.make(dir.path() / "wd" / ".editorconfig");
    EXPECT_EQ(TabColumnsInChild(dir.path() / "wd"), 3);
  }
}

// `bytes` bytes of comment lines.
std::string CommentLines(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    // Lines stay far below the 64 KiB at which a long line ends the file. The last one takes the
    // remainder, so the total is exact: 2001 bytes give lines of 1000 and 1000 and a lone line
    // feed, and 2002 end in "#" and a line feed.
    const std::size_t line = std::min<std::size_t>(bytes - text.size(), 1000);
    text.append(line == 1 ? "" : "#");
    text.append(line >= 2 ? line - 2 : 0, 'x');
    text.push_back('\n');
  }
  return text;
}

TEST_F(TabColumnsForTest, ReadsOnlyTheFirstMebibyteOfAnEditorConfig) {
  const std::string value = "[*]\ntab_width = 5\n";
  // With this padding the 18 bytes of `value` end right at the bound. One byte more pushes out
  // just the final line feed, and the 5 is still read; two more push out the 5 itself, leaving a
  // key without a value, so the width falls to 8.
  const std::size_t pad = kMaxEditorConfigBytes - value.size();
  struct Case {
    const char* name;
    std::string file;
    int want;
  };
  const Case cases[] = {
      {"value ends at the bound", CommentLines(pad) + value, 5},
      {"line feed past the bound: the line still counts",
       CommentLines(pad + 1) + value, 5},
      {"value past the bound: as if the file ended",
       CommentLines(pad + 2) + value, 8},
      {"fallback before the bound, section after it",
       "[*.md]\ntab_width = 3\n" + CommentLines(kMaxEditorConfigBytes) + value,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.WriteFile(".editorconfig", c.file);
    EXPECT_EQ(InDir({}), c.want);
  }
}

TEST_F(TabColumnsForTest, EditorConfigBeatsProjectMarkers) {
  dir_.WriteFile("package.json", "{}");
  dir_.WriteFile(".editorconfig", "[*]\ntab_width = 6\n");
  EXPECT_EQ(InDir({}), 6);
}

TEST_F(TabColumnsForTest, ProjectMarkersAndSourceFilesGiveFour) {
  struct Case {
    const char* name;
    const char* file;  // created in the working directory
    int want;
  };
  const Case cases[] = {
      {"package.json", "package.json", 4},
      {"pom.xml", "pom.xml", 4},
      {"marker directory", "go.mod/x", 4},
      {"Python source", "main.py", 4},
      {"JavaScript source", "app.js", 4},
      {"marker only in a subdirectory", "sub/package.json", 8},
      {"source only in a subdirectory", "sub/main.go", 8},
      {"hidden source file", ".eslintrc.js", 8},
      {"extension in the middle", "main.py.txt", 8},
      {"case matters", "PACKAGE.JSON", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a directory of its own: in a shared one, the first package.json would give 4
    // to the cases after it.
    ScopedTempDir dir;
    dir.WriteFile(c.file, "");
    EXPECT_EQ(TabColumnsFor({}, dir.path()), c.want);
    // A marker beats a vt52 terminal as well; the 2 shows where the directory gives nothing.
    EXPECT_EQ(TabColumnsFor({{"TERM", "vt52"}}, dir.path()),
              c.want == 4 ? 4 : 2);
  }
}

TEST_F(TabColumnsForTest, FindsMarkersTouchedPast2038) {
  const std::filesystem::path marker = dir_.WriteFile("package.json", "{}");
  // 2040-06-01 12:34:56 UTC, past the end of a 32-bit time_t.
  const timespec times[2] = {{2222166896, 0}, {2222166896, 0}};
  // A stat call with a 32-bit time_t fails with EOVERFLOW on such a file, which could make the
  // marker look absent.
  ASSERT_EQ(utimensat(AT_FDCWD, marker.c_str(), times, 0), 0);
  EXPECT_EQ(InDir({}), 4);
}

TEST_F(TabColumnsForTest, FollowsSymbolicLinksToMarkers) {
  dir_.WriteFile("real/Cargo.toml", "");
  std::filesystem::create_directory_symlink(dir_.path() / "real",
                                            dir_.path() / "wd");
  std::filesystem::create_symlink(dir_.path() / "real/Cargo.toml",
                                  dir_.path() / "Makefile");
  // Cargo.toml lies in a subdirectory, where it doesn't count, so the 4 comes from the Makefile
  // link. Once the target is gone the link's name remains, yet gives nothing.
  EXPECT_EQ(InDir({}), 4);
  std::filesystem::remove(dir_.path() /
                          "real/Cargo.toml");  // now a dangling link
  EXPECT_EQ(InDir({}), 8);
}

TEST_F(TabColumnsForTest, WithoutAWorkingDirectoryUsesOnlyTheEnvironment) {
  dir_.WriteFile("package.json", "{}");
  // Without a directory there is no search for .editorconfig files or markers, so the variables
  // are followed directly by TERM and then 8.
  EXPECT_EQ(TabColumnsFor({}, std::nullopt), 8);
  EXPECT_EQ(TabColumnsFor({{"TERM", "vt52"}}, std::nullopt), 2);
}

TEST(TabColumns, ExpandsTabsInMeasuredText) {
  // The width of 4 applies while `tabs` lives. A tab counts the same wherever it stands: "a\tb" is
  // 1 + 4 + 1 = 6, where tab stops would give 5.
  ScopedTabColumnsForTesting tabs(4);
  EXPECT_EQ(TabColumns(), 4);
  EXPECT_EQ(TextWidth("\t"), 4u);
  EXPECT_EQ(TextWidth("a\tb"), 6u);
}

}  // namespace
}  // namespace kelvara
