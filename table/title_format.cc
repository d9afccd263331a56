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

bool IsWhiteSpaceOnly(std::string_view run) {
  return TrimWhiteSpace(run).empty();
}

// A "." stays only between neighbours that are each missing, a digit or a
// space.
bool KeepsDot(std::string_view text, std::size_t pos) {
  const auto quiet = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
  const bool left_ok = pos == 0 || quiet(text[pos - 1]);
  const bool right_ok = pos + 1 == text.size() || quiet(text[pos + 1]);
  return left_ok && right_ok;
}

}  // namespace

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
  // Step 1: runs of one class each; text that is not valid UTF-8 is one run.
  std::vector<std::string> runs;
  if (!IsValidUtf8(text)) {
    runs.emplace_back(text);
  } else {
    RunClass current = RunClass::kOther;
    for (std::size_t pos = 0; pos < text.size();) {
      const DecodedCodePoint d = DecodeUtf8(text, pos);
      const RunClass cls = ClassOf(d.code_point);
      if (runs.empty() || cls != current) {
        runs.emplace_back();
      }
      current = cls;
      runs.back().append(text.substr(pos, d.length));
      pos += d.length;
    }
  }

  // Step 2: an upper-case letter that starts a lower-case word moves to that
  // word, so "PDFLoader" splits as "PDF" "Loader".
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    std::string& first = runs[i];
    std::string& second = runs[i + 1];
    if (FirstCategory(first) == GeneralCategory::kLu &&
        FirstCategory(second) == GeneralCategory::kLl) {
      const std::size_t length = LastCharacterLength(first);
      second.insert(0, first, first.size() - length, length);
      first.resize(first.size() - length);
    }
  }

  // Steps 3 and 4: keep the meaningful runs, joined by single spaces.
  std::string joined;
  for (const std::string& run : runs) {
    if (run.empty() || run == "_" || IsWhiteSpaceOnly(run)) {
      continue;
    }
    if (!joined.empty()) {
      joined.push_back(' ');
    }
    joined.append(run);
  }

  // Step 5: separators become spaces; a "." between digits or spaces (a decimal
  // point, a lone dot) stays. Neighbours are judged on the text before any dot
  // is replaced.
  std::string spaced = joined;
  for (char& c : spaced) {
    if (c == '_') {
      c = ' ';
    }
  }
  const std::string before_dots = spaced;
  for (std::size_t pos = 0; pos < spaced.size(); ++pos) {
    if (spaced[pos] == '.' && !KeepsDot(before_dots, pos)) {
      spaced[pos] = ' ';
    }
  }

  // Step 6: trim; a title made only of separators still shows as one space.
  const std::string_view trimmed = TrimWhiteSpace(spaced);
  if (trimmed.empty()) {
    return joined.empty() ? std::string() : std::string(" ");
  }

  // Step 7: simple upper-case mapping; undecodable bytes pass through
  // unchanged.
  std::string result;
  result.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const DecodedCodePoint d = DecodeUtf8(trimmed, pos);
    if (d.valid) {
      AppendUtf8(result, unicode::SimpleUppercase(d.code_point));
    } else {
      result.push_back(trimmed[pos]);
    }
    pos += d.length;
  }
  return result;
}

}  // namespace kelvara
