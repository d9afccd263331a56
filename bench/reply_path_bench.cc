// The whole way of a reply through the program, in process: the body's bytes
// collected as the transport hands them over (16 KiB at a time, as libcurl
// does), decoded, and the report drawn into a null stream. At 30, 10,000 and
// 250,000 records, so the cost per record can be seen to stay flat.
//
// The second argument says how the body arrives: 0 with its length stated,
// 1 without (the body grows as it comes), 2 gzip-compressed. The records go
// into the report as they are decoded, as in the program.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "app/rate_report.h"
#include "bench/rate_reply.h"
#include "feed/rate_feed.h"
#include "feed/reply_body.h"
#include "feed/reply_decoder.h"

namespace kelvara {
namespace {

constexpr std::size_t kPiece = 16384;
constexpr std::size_t kBound = std::size_t{64} << 20;

class NullBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

std::string Gzip(std::string_view text) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void BM_ReplyToReport(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const auto arrival = state.range(1);
  const std::string plain = MakeRateReply(records);
  const std::string wire = arrival == 2 ? Gzip(plain) : plain;
  NullBuf null_buf;
  std::ostream out(&null_buf);
  for (auto _ : state) {
    ReplyBody body(arrival == 2, kBound);
    if (arrival == 0) {
      body.ExpectSize(wire.size());
    }
    for (std::size_t at = 0; at < wire.size(); at += kPiece) {
      const std::string_view piece =
          std::string_view(wire).substr(at, std::min(kPiece, wire.size() - at));
      if (!body.Append(piece)) {
        state.SkipWithError("the body was refused");
        return;
      }
    }
    Result<std::string> text = body.Finish();
    if (!text.ok()) {
      state.SkipWithError("the body did not finish");
      return;
    }
    RateReport report(out);
    if (!DecodeGetLatestBody(
             std::make_shared<const std::string>(std::move(text).value()),
             report)
             .ok()) {
      state.SkipWithError("the body did not decode");
      return;
    }
    report.PrintTable();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(records));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(plain.size()));
  state.counters["body_bytes"] = static_cast<double>(plain.size());
}
BENCHMARK(BM_ReplyToReport)
    ->ArgsProduct({{30, 10'000, 250'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvara

BENCHMARK_MAIN();
