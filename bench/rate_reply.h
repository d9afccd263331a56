// A made-up rate reply of any number of records, shaped like the bank's: the
// envelope, then records of ten short texts in the bank's key order, the
// currency names in Chinese. About 230 bytes a record, so 250,000 records make
// a body of some 58 MB. The same count always gives the same bytes.
#ifndef KELVARA_BENCH_RATE_REPLY_H_
#define KELVARA_BENCH_RATE_REPLY_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// The sixteen currencies the made-up records and tables take turns with.
struct Currency {
  std::string_view name;
  std::string_view code;
};
inline constexpr std::array<Currency, 16> kCurrencies = {{
    {"美元", "USD"},
    {"欧元", "EUR"},
    {"日元", "JPY"},
    {"港币", "HKD"},
    {"英镑", "GBP"},
    {"澳大利亚元", "AUD"},
    {"加拿大元", "CAD"},
    {"瑞士法郎", "CHF"},
    {"新加坡元", "SGD"},
    {"新西兰元", "NZD"},
    {"泰国铢", "THB"},
    {"韩元", "KRW"},
    {"俄罗斯卢布", "RUB"},
    {"瑞典克朗", "SEK"},
    {"丹麦克朗", "DKK"},
    {"挪威克朗", "NOK"},
}};

// A record's ten keys, in the bank's order, which MakeRateReply keeps.
inline constexpr std::array<std::string_view, 10> kRecordKeys = {
    "currencyType", "currencyCHName", "currencyENName", "reference",
    "foreignBuy",   "foreignSell",    "cashBuy",        "cashSell",
    "publishDate",  "publishTime"};

std::string MakeRateReply(std::size_t records);

}  // namespace kelvara

#endif  // KELVARA_BENCH_RATE_REPLY_H_
