/*
 * Scans PEM text with one moving position and puts each CERTIFICATE block through a chain of
 * filters: base64 decoding, a parse by OpenSSL, then a lookup among the encodings already kept. A
 * block that fails a filter is dropped without a report and the scan goes on. The survivors are
 * sorted at the end, so their order in the input does not show in the result. The returned records
 * own their bytes; ViewRoots only points into them.
 */
#include "feed/pem_bundle.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace kelvara {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

// The value of a base64 digit, or -1.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Standard base64 with padding; white space between digits is ignored. Nothing
// else is.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string digits;
  for (char ch : text) {
    if (!IsSpace(static_cast<unsigned char>(ch))) {
      digits.push_back(ch);
    }
  }
  // Counted without white space, so line breaks may fall anywhere. An empty text passes and
  // decodes to an empty string, which the certificate parse then refuses.
  if (digits.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(digits.size() / 4 * 3);
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    const bool last = i + 4 == digits.size();
    int pad = 0;
    // Four digits of 6 bits make 24 bits, cut into three bytes, less one for each padding
    // character. "TWE=" has the values 19, 22, 4 and 0, which make 0x4D6100; with one pad the
    // bytes 4D and 61 are written, "Ma".
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const auto c = static_cast<unsigned char>(digits[i + j]);
      int value = 0;
      if (c == '=') {
        // Padding only at the end of the last group, at most two characters.
        if (!last || j < 2) {
          return std::nullopt;
        }
        ++pad;
      } else {
        // A digit after padding, as in "ab=c", makes the whole text invalid.
        if (pad > 0) {
          return std::nullopt;
        }
        value = Base64Value(c);
        if (value < 0) {
          return std::nullopt;
        }
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (pad < 2) {
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
    }
    if (pad < 1) {
      out.push_back(static_cast<char>(group & 0xFF));
    }
  }
  return out;
}

// The DER subject of `der` if `der` is exactly one X.509 certificate (no
// trailing bytes).
std::optional<std::string> SubjectOfCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 moves p past the bytes it consumed, so the start is kept to measure them.
  const unsigned char* const begin = p;
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> subject;
  if (static_cast<std::size_t>(p - begin) == der.size()) {
    // With a null pointer here, i2d_X509_NAME allocates the buffer itself, and it must be released
    // with OPENSSL_free. After a failure it is still null, which OPENSSL_free accepts.
    unsigned char* name = nullptr;
    const int len = i2d_X509_NAME(X509_get_subject_name(cert), &name);
    if (len > 0) {
      subject.emplace(reinterpret_cast<const char*>(name),
                      static_cast<std::size_t>(len));
    }
    OPENSSL_free(name);
  }
  X509_free(cert);
  return subject;
}

// Position of the next "-----BEGIN " at the start of a line, at or after
// `from`.
std::size_t FindBegin(std::string_view pem, std::size_t from) {
  while (true) {
    const std::size_t at = pem.find(kBegin, from);
    // The npos test comes first, and position 0 before the look at the preceding character, so
    // pem[at - 1] is read only where it exists.
    if (at == std::string_view::npos || at == 0 || pem[at - 1] == '\n') {
      return at;
    }
    from = at + 1;
  }
}

}  // namespace

std::vector<RootCertificate> ParseRootBundle(std::string_view pem) {
  std::vector<RootCertificate> roots;
  std::set<std::string> seen;
  std::size_t pos = 0;
  while (true) {
    const std::size_t begin = FindBegin(pem, pos);
    if (begin == std::string_view::npos) {
      break;
    }
    // Moves past the marker before any check, so that every continue below makes progress. A block
    // without an END line loses only its BEGIN marker, and later blocks are still found.
    pos = begin + kBegin.size();
    std::size_t line_end = pem.find('\n', pos);
    if (line_end == std::string_view::npos) {
      line_end = pem.size();
    }
    std::string_view type = pem.substr(pos, line_end - pos);
    // Drops the carriage return of a CRLF line end, which would otherwise hide the closing dashes.
    while (!type.empty() && IsSpace(static_cast<unsigned char>(type.back()))) {
      type.remove_suffix(1);
    }
    if (!type.ends_with(kDashes)) {
      continue;
    }
    type.remove_suffix(kDashes.size());
    // The END line must name the same type and start its own line, hence the leading newline. The
    // search starts at line_end, so the newline that ends the BEGIN line can serve as that one.
    const std::string end_marker = "\n-----END " + std::string(type) + "-----";
    const std::size_t end = pem.find(end_marker, line_end);
    if (end == std::string_view::npos) {
      continue;
    }
    // When END directly follows BEGIN, end equals line_end and the length end - line_end - 1 would
    // wrap below zero; the body is empty instead.
    const std::string_view body =
        line_end < end ? pem.substr(line_end + 1, end - line_end - 1)
                       : std::string_view();
    pos = end + end_marker.size();
    // A colon never occurs in base64: its presence means the block carries
    // headers.
    if (type != "CERTIFICATE" || body.find(':') != std::string_view::npos) {
      continue;
    }
    std::optional<std::string> der = DecodeBase64(body);
    if (!der) {
      continue;
    }
    std::optional<std::string> subject = SubjectOfCertificate(*der);
    // Duplicates are judged by decoded bytes, so the same certificate with other line breaks
    // counts once. The set takes a copy, which leaves *der intact for the move below.
    if (!subject || !seen.insert(*der).second) {
      continue;
    }
    roots.push_back({std::move(*subject), std::move(*der)});
  }
  // Encodings are distinct by now, so the comparison never ties and the order is fully determined.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const RootCertificate& a, const RootCertificate& b) {
                     return a.subject != b.subject ? a.subject < b.subject
                                                   : a.der < b.der;
                   });
  return roots;
}

std::vector<TrustedRoot> ViewRoots(const std::vector<RootCertificate>& roots) {
  std::vector<TrustedRoot> views;
  views.reserve(roots.size());
  for (const RootCertificate& root : roots) {
    views.push_back({root.subject, root.der});
  }
  return views;
}

}  // namespace kelvara
