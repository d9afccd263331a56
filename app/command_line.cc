/*
 * Turns the argument vector into either a switch setting or an order to exit. ParseCommandLine
 * walks the arguments once from the left; a bad one goes through Fail, which writes the message
 * and the usage before the exit result is built, while a help request writes the usage alone.
 * Either ends the walk at once, so at most one complaint is written per call.
 */
#include "app/command_line.h"

#include <cstddef>
#include <optional>
#include <string>

#include "app/quote_text.h"

namespace kelvara {
namespace {

constexpr std::string_view kAuthorName = "author";

// Reads a boolean switch value; nullopt when the value is none of the accepted
// spellings.
std::optional<bool> ParseBoolean(std::string_view value) {
  if (value == "1" || value == "t" || value == "T" || value == "TRUE" ||
      value == "true" || value == "True") {
    return true;
  }
  if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
      value == "false" || value == "False") {
    return false;
  }
  return std::nullopt;
}

ParsedCommandLine Exit(ExitCode code) {
  ParsedCommandLine parsed;
  parsed.exit_now = true;
  parsed.exit_code = code;
  return parsed;
}

// Writes `message` as a complaint about the command line and says exit with
// kUsage.
ParsedCommandLine Fail(std::string_view program_name,
                       const std::string& message, std::ostream& err) {
  err << message << '\n';
  WriteUsage(program_name, err);
  return Exit(ExitCode::kUsage);
}

}  // namespace

void WriteUsage(std::string_view program_name, std::ostream& err) {
  std::string usage = "Usage of ";
  usage += program_name;
  usage += ":\n  -";
  usage += kAuthorName;
  usage += "\n    \t\n";  // the switch's help text is empty
  err << usage;
}

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args,
                                   std::ostream& err) {
  ParsedCommandLine parsed;
  if (args.empty()) {
    return parsed;
  }
  const std::string_view program_name = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      break;  // positional, empty, or a lone dash
    }
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        break;  // "--" ends the switches and is consumed
      }
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    // With the dashes taken off, "---x" leaves "-x" and "-=x" leaves "=x"; neither starts a name.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(program_name,
                  std::string(kBadSyntaxMessage) + std::string(arg), err);
    }
    std::optional<std::string_view> value;
    // Only the first '=' splits: "author=a=b" has the value "a=b". "author=" has an empty value,
    // not a missing one, so ParseBoolean refuses it.
    if (const std::size_t eq = name.find('=', 1);
        eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name != kAuthorName) {
      // Any value is already cut off here, so "-help=0" asks for help too.
      if (name == "h" || name == "help") {
        WriteUsage(program_name, err);
        return Exit(ExitCode::kOk);
      }
      return Fail(program_name,
                  std::string(kUndefinedFlagMessage) + std::string(name), err);
    }
    // A bare switch never takes the next argument as its value: in "-author false", "false" is
    // positional and ends the parsing with author true.
    if (!value) {
      parsed.command_line.author = true;
      continue;
    }
    const std::optional<bool> b = ParseBoolean(*value);
    if (!b) {
      return Fail(program_name,
                  std::string(kInvalidBooleanMessage) + QuoteText(*value) +
                      std::string(kInvalidBooleanFlag) + std::string(name) +
                      ": " + std::string(kParseErrorText),
                  err);
    }
    // The last setting wins: "-author -author=false" leaves false.
    parsed.command_line.author = *b;
  }
  return parsed;
}

}  // namespace kelvara
