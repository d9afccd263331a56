// The command line: the one switch `author`, its usage text and its error
// messages. Parsing is a pure function of the arguments; it writes messages to
// a caller-given stream and never ends the process itself. Stateless and
// thread-safe.
#ifndef KELVARA_APP_COMMAND_LINE_H_
#define KELVARA_APP_COMMAND_LINE_H_

#include <ostream>
#include <span>
#include <string_view>

namespace kelvara {

// Exit statuses of the process.
enum class ExitCode : int {
  kOk = 0,     // banner, report, logged fetch failure, or help
  kUsage = 2,  // bad command line
};

// Message texts; each is followed by a line feed and the usage text. The first
// two are followed by the argument or the switch's name; an invalid boolean
// value reads kInvalidBooleanMessage, the value quoted (app/quote_text.h),
// kInvalidBooleanFlag, the switch's name, ": " and kParseErrorText.
inline constexpr std::string_view kBadSyntaxMessage = "bad flag syntax: ";
inline constexpr std::string_view kUndefinedFlagMessage =
    "flag provided but not defined: -";
inline constexpr std::string_view kInvalidBooleanMessage =
    "invalid boolean value ";
inline constexpr std::string_view kInvalidBooleanFlag = " for -";
inline constexpr std::string_view kParseErrorText = "parse error";

struct CommandLine {
  bool author = false;
};

struct ParsedCommandLine {
  // True when the process must end now with `exit_code` (help or bad command
  // line); false when the run goes on with `command_line`.
  bool exit_now = false;
  ExitCode exit_code = ExitCode::kOk;
  CommandLine command_line;
};

// Parses `args`, the whole argument vector (argument zero first, naming the
// program in the usage text). Switches are read from argument one on and
// parsing stops at the first argument that is empty, does not begin with "-",
// or is a lone "-"; an argument "--" is consumed and ends the switches too.
// Later arguments are ignored.
//
// On a bad command line the message, a line feed and the usage text go to
// `err`, and the result says exit with ExitCode::kUsage. On -h, -help or --help
// (with or without a value) the usage text alone goes to `err`, and the result
// says exit with ExitCode::kOk. An empty `args` (no argument zero) parses as
// no switches and writes nothing, so the usage text never lacks a name.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args,
                                   std::ostream& err);

// Writes the three-line usage text for the program named `program_name` to
// `err`.
void WriteUsage(std::string_view program_name, std::ostream& err);

}  // namespace kelvara

#endif  // KELVARA_APP_COMMAND_LINE_H_
