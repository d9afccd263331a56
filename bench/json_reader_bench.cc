// The JSON reader alone on a made-up rate reply: the envelope, the data array
// and each record walked the way the reply decoder walks them (keys matched in
// the bank's order, shown texts read into the record's strings, the others
// checked, unknown members skipped), with no report behind it. At 30 and
// 250,000 records, so the cost per byte can be seen to stay flat.
//
// The second argument says how shown texts are read: 0 built into the record's
// strings with ReadString, as the decoder does; 1 with ReadStringInPlace, which
// views the text's own bytes when nothing in them needs decoding.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/rate_reply.h"
#include "feed/json_reader.h"

namespace kelvara {
namespace {

using Kind = JsonReader::Kind;

// Whether each of the record's keys (kRecordKeys) is shown: the first is not,
// nor the fourth (the decoder checks those without building them).
constexpr std::array<bool, kRecordKeys.size()> kShown = {
    false, true, true, false, true, true, true, true, true, true};
constexpr std::size_t kKeyBound = 56;
constexpr std::size_t kTextLimit = std::size_t{1} << 20;

class Walker {
 public:
  Walker(std::string_view text, bool in_place)
      : reader_(text), in_place_(in_place) {}

  // The texts' total length, so that nothing read is dead; 0 on an error.
  std::size_t Walk() {
    Kind kind;
    if (!reader_.PeekKind(kind) || kind != Kind::kObject ||
        !reader_.EnterObject()) {
      return 0;
    }
    std::string_view key;
    bool long_key = false;
    while (reader_.NextMember(key, key_, kKeyBound, long_key)) {
      const bool read = key == "data" ? Data() : reader_.SkipValue();
      if (!read) {
        return 0;
      }
    }
    return reader_.ok() && reader_.Finish() ? length_ : 0;
  }

 private:
  bool Data() {
    Kind kind;
    if (!reader_.PeekKind(kind) || kind != Kind::kArray ||
        !reader_.EnterArray()) {
      return false;
    }
    while (reader_.NextElement()) {
      if (!Record()) {
        return false;
      }
    }
    return reader_.ok();
  }

  bool Record() {
    Kind kind;
    if (!reader_.PeekKind(kind) || kind != Kind::kObject ||
        !reader_.EnterObject()) {
      return false;
    }
    std::size_t next = 0;
    std::string_view key;
    bool long_key = false;
    while (reader_.NextMember(key, key_, kKeyBound, long_key)) {
      std::size_t index =
          next < kRecordKeys.size() && kRecordKeys[next] == key ? next : 0;
      while (index < kRecordKeys.size() && kRecordKeys[index] != key) {
        ++index;
      }
      if (index == kRecordKeys.size()) {
        if (!reader_.SkipValue()) {
          return false;
        }
        continue;
      }
      if (!reader_.PeekKind(kind) || kind != Kind::kString ||
          !Text(index, kShown[index])) {
        return false;
      }
      next = index + 1;
    }
    return reader_.ok();
  }

  bool Text(std::size_t index, bool shown) {
    if (!shown) {
      return reader_.SkipString();
    }
    bool over = false;
    if (in_place_) {
      std::string_view view;
      bool in_text = false;
      if (!reader_.ReadStringInPlace(view, in_text, texts_[index], kTextLimit,
                                     over)) {
        return false;
      }
      length_ += view.size();
      return !over;
    }
    if (!reader_.ReadString(texts_[index], kTextLimit, over)) {
      return false;
    }
    length_ += texts_[index].size();
    return !over;
  }

  JsonReader reader_;
  bool in_place_;
  std::string key_;
  std::array<std::string, 10> texts_;
  std::size_t length_ = 0;
};

void BM_WalkReply(benchmark::State& state) {
  const std::string reply =
      MakeRateReply(static_cast<std::size_t>(state.range(0)));
  const bool in_place = state.range(1) == 1;
  for (auto _ : state) {
    const std::size_t length = Walker(reply, in_place).Walk();
    if (length == 0) {
      state.SkipWithError("the reply did not read");
      return;
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_WalkReply)
    ->ArgsProduct({{30, 250'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvara

BENCHMARK_MAIN();
