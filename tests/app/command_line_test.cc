/*
 * Runs ParseCommandLine() over a table of argument lists and compares the error text, the exit
 * decision and the parsed switch. Accepted input writes nothing. Help and errors both print the
 * usage text and ask for an exit, but help ends with kOk and errors with kUsage. Two further tests
 * cover a vector without even argument zero, and the program name shown in the usage line.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {
namespace {

// Compared byte for byte, including the line of spaces and a tab. The name after "Usage of" has to
// equal the argument zero that the table test puts in front of each row.
constexpr char kUsage[] = "Usage of ./kelvara:\n  -author\n    \t\n";

// One row of the table. An empty err means that nothing may be written, and author counts only
// when exit_now is false.
struct Case {
  const char* name;
  std::vector<std::string_view> args;  // after argument zero
  std::string err;                     // everything written to standard error
  bool exit_now;
  ExitCode exit_code;
  bool author;
};

// Parsing is expected to stop at the first positional argument, at "--", at a help switch or at an
// error, so whatever follows has no effect. That is why "x" hides "-nope", and why "-x" "-y"
// reports only "-x".
TEST(ParseCommandLine, FollowsTheCommandLineRules) {
  // A std::string, so that the rows can append it to a literal with +, which two character arrays
  // do not allow.
  const std::string usage = kUsage;
  // The name ends at the first "=", so "-author==1" has the value "=1". Messages show a rejected
  // value or an unknown name behind one dash, however many were typed, while a syntax error
  // repeats the argument as given. In the escapes row, the quote and backslash gain a backslash,
  // the tab becomes \t, and the bytes 01, 7f and ff become \x and two hex digits. A switch never
  // consumes the next argument: in "-author" "false" the second is positional and author stays
  // true.
  const Case cases[] = {
      {"no arguments", {}, "", false, ExitCode::kOk, false},
      {"one dash", {"-author"}, "", false, ExitCode::kOk, true},
      {"two dashes", {"--author"}, "", false, ExitCode::kOk, true},
      {"=true", {"-author=true"}, "", false, ExitCode::kOk, true},
      {"=1", {"-author=1"}, "", false, ExitCode::kOk, true},
      {"=T", {"-author=T"}, "", false, ExitCode::kOk, true},
      {"=t", {"--author=t"}, "", false, ExitCode::kOk, true},
      {"=TRUE", {"-author=TRUE"}, "", false, ExitCode::kOk, true},
      {"=True", {"-author=True"}, "", false, ExitCode::kOk, true},
      {"=false", {"-author=false"}, "", false, ExitCode::kOk, false},
      {"=0", {"-author=0"}, "", false, ExitCode::kOk, false},
      {"=f F FALSE False",
       {"-author=f", "-author=F", "-author=FALSE", "-author=False"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"last occurrence wins, false",
       {"-author", "-author=false"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"last occurrence wins, true",
       {"-author=0", "--author"},
       "",
       false,
       ExitCode::kOk,
       true},
      {"never takes the next argument",
       {"-author", "false"},
       "",
       false,
       ExitCode::kOk,
       true},
      {"positional first",
       {"report", "-author"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"empty argument is positional",
       {"", "-author"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"lone dash is positional",
       {"-", "-author"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"double dash ends switches",
       {"--", "-author"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"errors after a positional are never seen",
       {"x", "-nope"},
       "",
       false,
       ExitCode::kOk,
       false},
      {"switch before double dash",
       {"-author", "--", "-x"},
       "",
       false,
       ExitCode::kOk,
       true},
      {"-h", {"-h"}, usage, true, ExitCode::kOk, false},
      {"-help", {"-help"}, usage, true, ExitCode::kOk, false},
      {"--help", {"--help"}, usage, true, ExitCode::kOk, false},
      {"-help=1", {"-help=1"}, usage, true, ExitCode::kOk, false},
      {"--h=", {"--h="}, usage, true, ExitCode::kOk, false},
      {"help after author",
       {"-author", "-h"},
       usage,
       true,
       ExitCode::kOk,
       false},
      {"=yes",
       {"-author=yes"},
       "invalid boolean value \"yes\" for -author: parse error\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"empty value",
       {"-author="},
       "invalid boolean value \"\" for -author: parse error\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"value quoted with escapes",
       {"--author=a\"b\\\t\x01\x7f\xff"},
       "invalid boolean value \"a\\\"b\\\\\\t\\x01\\x7f\\xff\" for -author: "
       "parse "
       "error\n" +
           usage,
       true,
       ExitCode::kUsage,
       false},
      {"value with =",
       {"-author==1"},
       "invalid boolean value \"=1\" for -author: parse error\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"names are case-sensitive",
       {"-Author"},
       "flag provided but not defined: -Author\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"unknown",
       {"-x"},
       "flag provided but not defined: -x\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"unknown with value names only the name",
       {"--x=1"},
       "flag provided but not defined: -x\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"-HELP is not help",
       {"-HELP"},
       "flag provided but not defined: -HELP\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"three dashes",
       {"---author"},
       "bad flag syntax: ---author\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"name begins with =",
       {"-=author"},
       "bad flag syntax: -=author\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"two dashes then =",
       {"--=1"},
       "bad flag syntax: --=1\n" + usage,
       true,
       ExitCode::kUsage,
       false},
      {"error stops parsing",
       {"-x", "-y"},
       "flag provided but not defined: -x\n" + usage,
       true,
       ExitCode::kUsage,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows list only what follows the program name, so argument zero is added here; without it
    // the first switch of each row would stand in its place.
    std::vector<std::string_view> args = {"./kelvara"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream err;
    const ParsedCommandLine parsed = ParseCommandLine(args, err);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(parsed.exit_now, c.exit_now);
    EXPECT_EQ(parsed.exit_code, c.exit_code);
    // On an exit the switch value is left unchecked: in "-author" "-h" the switch comes before
    // help, and the false in that row is only a filler.
    if (!c.exit_now) {
      EXPECT_EQ(parsed.command_line.author, c.author);
    }
  }
}

// A process can be started with no arguments at all, so the parser must cope without argument zero
// and treat this as an ordinary run, not an error.
TEST(ParseCommandLine, EmptyArgumentVectorParsesAsNoSwitches) {
  std::ostringstream err;
  const ParsedCommandLine parsed = ParseCommandLine({}, err);
  EXPECT_FALSE(parsed.exit_now);
  EXPECT_FALSE(parsed.command_line.author);
  EXPECT_EQ(err.str(), "");
}

// The usage line repeats argument zero unchanged: a full path is not cut to its last component,
// and an empty name gives "Usage of :".
TEST(ParseCommandLine, NamesTheProgramAsInvoked) {
  for (const std::string_view name : {"/usr/bin/kelvara", ""}) {
    SCOPED_TRACE(name);
    const std::vector<std::string_view> args = {name, "-h"};
    std::ostringstream err;
    ParseCommandLine(args, err);
    EXPECT_EQ(err.str(),
              "Usage of " + std::string(name) + ":\n  -author\n    \t\n");
  }
}

}  // namespace
}  // namespace kelvara
