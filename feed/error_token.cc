#include "feed/error_token.h"

namespace kelvara {
namespace {

bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string ErrorToken(std::string_view token) {
  if (token.size() <= kErrorTokenBytes) {
    return std::string(token);
  }
  // A continuation byte just past the cut means the cut splits a sequence:
  // back off to its lead byte (at most three steps, the longest sequence).
  std::size_t keep = kErrorTokenBytes;
  for (int step = 0; step < 3 && IsContinuationByte(token[keep]); ++step) {
    --keep;
  }
  if (IsContinuationByte(token[keep])) {
    keep = kErrorTokenBytes;  // not UTF-8 here: cut where the bound says
  }
  std::string cut(token.substr(0, keep));
  cut += "... (";
  cut += std::to_string(token.size());
  cut += " bytes)";
  return cut;
}

}  // namespace kelvara
