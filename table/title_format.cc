#include "table/title_format.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

using unicode::GeneralCategory;

enum class RunClass { kLower, kUpper, kDigit, kOther };

RunClass ClassOf(char32_t c) {
  switch (unicode::GeneralCategoryOf(c)) {
    case GeneralCategory::kLl:
      return RunClass::kLower;
    case GeneralCategory::kLu:
      return RunClass::kUpper;
    case GeneralCategory::kNd:
      return RunClass::kDigit;
    default:
      return RunClass::kOther;
  }
}

// True for the characters with the Unicode White_Space property.
bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// A run of title formatting: the bytes [begin, end) of the text. The runs of a
// text are contiguous, so a character moves from one run to the next by moving
// the boundary between them, with no copy.
struct Run {
  std::size_t begin;
  std::size_t end;

  std::string_view In(std::string_view text) const {
    return text.substr(begin, end - begin);
  }
};

// Category of the first character of `run`; kCn for the empty run.
GeneralCategory FirstCategory(std::string_view run) {
  if (run.empty()) {
    return GeneralCategory::kCn;
  }
  return unicode::GeneralCategoryOf(DecodeUtf8(run, 0).code_point);
}

// Byte length of the last character of `run`. REQUIRES: run is non-empty valid
// UTF-8.
std::size_t LastCharacterLength(std::string_view run) {
  std::size_t length = 1;
  while (length < run.size() &&
         (static_cast<unsigned char>(run[run.size() - length]) & 0xC0u) ==
             0x80u) {
    ++length;
  }
  return length;
}

// A "." stays only between neighbours that are each missing, a digit or a
// space.
bool KeepsDot(std::string_view text, std::size_t pos) {
  const auto quiet = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
  const bool left_ok = pos == 0 || quiet(text[pos - 1]);
  const bool right_ok = pos + 1 == text.size() || quiet(text[pos + 1]);
  return left_ok && right_ok;
}

// Step 1: runs of one class each; text that is not valid UTF-8 is one run.
std::vector<Run> SplitIntoRuns(std::string_view text) {
  std::vector<Run> runs;
  if (!IsValidUtf8(text)) {
    runs.push_back({0, text.size()});
    return runs;
  }
  RunClass current = RunClass::kOther;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    const RunClass cls = ClassOf(d.code_point);
    if (runs.empty() || cls != current) {
      runs.push_back({pos, pos});
    }
    current = cls;
    pos += d.length;
    runs.back().end = pos;
  }
  return runs;
}

// Step 2: an upper-case letter that starts a lower-case word moves to that
// word, so "PDFLoader" splits as "PDF" "Loader". A run may become empty.
void MoveCapitalsToTheirWords(std::string_view text, std::vector<Run>& runs) {
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    Run& first = runs[i];
    Run& second = runs[i + 1];
    if (FirstCategory(first.In(text)) == GeneralCategory::kLu &&
        FirstCategory(second.In(text)) == GeneralCategory::kLl) {
      const std::size_t length = LastCharacterLength(first.In(text));
      first.end -= length;
      second.begin -= length;
    }
  }
}

// Steps 3 and 4: the meaningful runs, joined by single spaces.
std::string JoinRuns(std::string_view text, const std::vector<Run>& runs) {
  std::string joined;
  joined.reserve(text.size() + runs.size());
  for (const Run& run : runs) {
    const std::string_view bytes = run.In(text);
    if (bytes.empty() || bytes == "_" || TrimWhiteSpace(bytes).empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined.push_back(' ');
    }
    joined.append(bytes);
  }
  return joined;
}

// Step 5: separators become spaces; a "." between digits or spaces (a decimal
// point, a lone dot) stays. Neighbours are judged on the text before any dot
// is replaced.
std::string ReplaceSeparators(const std::string& joined) {
  std::string before_dots = joined;
  for (char& c : before_dots) {
    if (c == '_') {
      c = ' ';
    }
  }
  std::string spaced = before_dots;
  for (std::size_t pos = 0; pos < spaced.size(); ++pos) {
    if (spaced[pos] == '.' && !KeepsDot(before_dots, pos)) {
      spaced[pos] = ' ';
    }
  }
  return spaced;
}

// Step 7: simple upper-case mapping; undecodable bytes pass through unchanged.
std::string Uppercase(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    if (d.valid) {
      AppendUtf8(result, unicode::SimpleUppercase(d.code_point));
    } else {
      result.push_back(text[pos]);
    }
    pos += d.length;
  }
  return result;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  // Forward decoding only: a backward walk cannot tell an undecodable tail byte
  // from the end of a valid sequence.
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    if (!d.valid || !IsWhiteSpace(d.code_point)) {
      if (begin == text.size()) {
        begin = pos;
      }
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (begin >= end) {
    return text.substr(0, 0);
  }
  return text.substr(begin, end - begin);
}

std::string FormatTitle(std::string_view text) {
  std::vector<Run> runs = SplitIntoRuns(text);
  MoveCapitalsToTheirWords(text, runs);
  const std::string joined = JoinRuns(text, runs);
  const std::string spaced = ReplaceSeparators(joined);
  // Step 6: trim; a title made only of separators still shows as one space.
  const std::string_view trimmed = TrimWhiteSpace(spaced);
  if (trimmed.empty()) {
    return joined.empty() ? std::string() : std::string(" ");
  }
  return Uppercase(trimmed);
}

}  // namespace kelvara
