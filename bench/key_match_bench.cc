// The decoder's key lookup on its own: a record's ten keys, as they lie in a
// reply, matched against the ten keys a record may have, the key that usually
// comes next tried first, as the decoder does. Compared by SameBytes, the
// decoder's way, and by string_view's ==, which calls memcmp: time per key.
//
//   kelvara_key_match_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rate_reply.h"
#include "unicode/byte_scan.h"

namespace kelvara {
namespace {

constexpr std::size_t kRecords = 1000;

bool ByEquality(std::string_view a, std::string_view b) { return a == b; }

template <bool (*Same)(std::string_view, std::string_view)>
std::size_t Find(std::string_view key, std::size_t likely) {
  if (likely < kRecordKeys.size() && Same(kRecordKeys[likely], key)) {
    return likely;
  }
  for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
    if (Same(kRecordKeys[i], key)) {
      return i;
    }
  }
  return kRecordKeys.size();
}

template <bool (*Same)(std::string_view, std::string_view)>
void BM_MatchKeys(benchmark::State& state) {
  // The keys in a text of their own, record after record, each between
  // quotes as in a reply, so that no key shares its bytes with the table's.
  std::string reply;
  std::vector<std::size_t> starts;
  for (std::size_t record = 0; record < kRecords; ++record) {
    for (const std::string_view key : kRecordKeys) {
      reply += '"';
      starts.push_back(reply.size());
      reply += key;
      reply += "\":\"\",";
    }
  }
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    keys.emplace_back(reply.data() + starts[i],
                      kRecordKeys[i % kRecordKeys.size()].size());
  }
  for (auto _ : state) {
    std::size_t next = 0;
    std::size_t found = 0;
    for (const std::string_view key : keys) {
      const std::size_t index = Find<Same>(key, next);
      found += index;
      next = index + 1 == kRecordKeys.size() ? 0 : index + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(keys.size()));
}
BENCHMARK_TEMPLATE(BM_MatchKeys, SameBytes)->Name("BM_MatchKeys/SameBytes");
BENCHMARK_TEMPLATE(BM_MatchKeys, ByEquality)->Name("BM_MatchKeys/equality");

}  // namespace
}  // namespace kelvara

BENCHMARK_MAIN();
