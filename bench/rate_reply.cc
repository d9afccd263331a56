/*
 * Builds the reply's JSON in one string, record by record, with values drawn from the record's
 * index alone. The loop reuses two small buffers, which works because AppendMember copies each
 * value into the output before the next is formatted.
 */
#include "bench/rate_reply.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace kelvara {
namespace {

// A rate as the bank sends it: text with two to four decimals.
std::string_view Rate(std::size_t seed, char (&buffer)[32]) {
  // Seed 1 gives 1.2919 at three decimals, "1.292"; seed 5 takes the larger factor and four
  // decimals, "396.4500".
  const double value =
      0.5 + static_cast<double>(seed % 997) * (seed % 5 == 0 ? 79.19 : 0.7919);
  const int written = std::snprintf(buffer, sizeof buffer, "%.*f",
                                    2 + static_cast<int>(seed % 3), value);
  return std::string_view(buffer, static_cast<std::size_t>(written));
}

void AppendMember(std::string& out, std::string_view key,
                  std::string_view value, bool last) {
  // Nothing is escaped, so keys and values must hold no quote or backslash.
  out.append("\"").append(key).append("\":\"").append(value).append("\"");
  out.append(last ? "}" : ",");
}

}  // namespace

std::string MakeRateReply(std::size_t records) {
  std::string out = R"({"code":0,"message":"success","data":[)";
  out.reserve(records * 240 + 64);
  char buffer[32];
  char type[24];
  for (std::size_t i = 0; i < records; ++i) {
    const Currency& c = kCurrencies[i % kCurrencies.size()];
    // With the comma put before later records, a count of 0 leaves an empty array.
    out.append(i == 0 ? "{" : ",{");
    std::snprintf(type, sizeof type, "%zu", i % kCurrencies.size() + 1);
    AppendMember(out, "currencyType", type, false);
    AppendMember(out, "currencyCHName", c.name, false);
    AppendMember(out, "currencyENName", c.code, false);
    AppendMember(out, "reference", std::string(c.code) + "/CNY", false);
    AppendMember(out, "foreignBuy", Rate(i * 7 + 1, buffer), false);
    AppendMember(out, "foreignSell", Rate(i * 7 + 2, buffer), false);
    AppendMember(out, "cashBuy", Rate(i * 7 + 3, buffer), false);
    AppendMember(out, "cashSell", Rate(i * 7 + 4, buffer), false);
    AppendMember(out, "publishDate", "2026-12-16", false);
    // Hours cycle from 09 to 16: index 754 gives 9 + 12 % 8, so "13:34:00".
    std::snprintf(type, sizeof type, "%02zu:%02zu:00", 9 + i / 60 % 8, i % 60);
    AppendMember(out, "publishTime", type, true);
  }
  out.append("]}");
  return out;
}

}  // namespace kelvara
