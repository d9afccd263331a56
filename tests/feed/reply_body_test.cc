/*
 * Drives ReplyBody with plain and gzip bytes cut into pieces of different sizes, and checks the
 * text it yields, the error it gives and the room its buffer holds. A body is built from a gzip
 * flag and a bound, may be told a stated length before the first Append, takes pieces until an
 * Append returns false, and hands over its text through Finish. A body that goes over the bound
 * fails with a fixed text that names the bound. The gzip inputs are made here with zlib, so the
 * bound can be tried against the inflated size.
 */
#include "feed/reply_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace kelvara {
namespace {

// Compresses in a single deflate call, which reaches the end of the stream only if the output
// buffer is large enough; deflateBound gives that size up front. The value-initialized z_stream
// leaves the allocator hooks null, so zlib uses its own.
std::string Gzip(const std::string& text) {
  z_stream s{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of the zlib
  // ones.
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&s, static_cast<uLong>(text.size())) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case; left uncut, its spare zero bytes would follow the
  // gzip member as garbage.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Feeds `bytes` in pieces of `piece` bytes and returns the body or the error
// text.
std::string Collect(bool gzip, std::size_t max, const std::string& bytes,
                    std::size_t piece) {
  ReplyBody body(gzip, max);
  // An empty input makes no Append call at all, so the empty gzip stream rests on Finish alone.
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    if (!body.Append(std::string_view(bytes).substr(i, piece))) {
      return "error: " + body.error();
    }
  }
  // Only the end of the input can show that a gzip stream was cut short, so an error may first
  // appear here.
  Result<std::string> result = body.Finish();
  return result.ok() ? result.value() : "error: " + result.error().text;
}

TEST(ReplyBody, CollectsDecompressesAndBounds) {
  const std::string json = R"({"code":0,"data":[{"currencyCHName":"美元"}]})";
  const std::string big(100'000, 'x');
  const std::string gz = Gzip(json);
  struct Case {
    const char* name;
    bool gzip;
    std::size_t max;
    std::string bytes;
    std::string want;
  };
  // The bound counts inflated bytes: the text of 100,000 bytes passes at 100,000 and fails at
  // 99,999, though its gzip form is far smaller. Joined members give joined texts. Dropping the
  // last 4 bytes cuts off the trailer's length field, so the whole text can be inflated and the
  // stream is still incomplete.
  const std::vector<Case> cases = {
      {"plain", false, 1000, json, json},
      {"plain at the bound", false, json.size(), json, json},
      {"plain over the bound", false, json.size() - 1, json,
       "error: reply body larger than " + std::to_string(json.size() - 1) +
           " bytes"},
      {"gzip", true, 1000, gz, json},
      {"two gzip members", true, 1000, gz + gz, json + json},
      {"gzip that inflates past the bound", true, 99'999, Gzip(big),
       "error: reply body larger than 99999 bytes"},
      {"large gzip within the bound", true, big.size(), Gzip(big), big},
      {"empty gzip stream", true, 1000, "", ""},
      {"not gzip at all", true, 1000, json,
       "error: gzip: invalid compressed data"},
      {"gzip cut short", true, 1000, gz.substr(0, gz.size() - 4),
       "error: gzip: unexpected end of compressed data"},
      {"gzip followed by garbage", true, 1000, gz + "garbage",
       "error: gzip: invalid compressed data"},
  };
  for (const Case& c : cases) {
    // Single bytes split the gzip header, the trailer and the UTF-8 characters; the largest piece
    // gives a body in one Append.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " +
                   std::to_string(piece));
      if (piece == 1 && c.bytes.size() > 5000) {
        continue;
      }
      EXPECT_EQ(Collect(c.gzip, c.max, c.bytes, piece), c.want);
    }
  }
}

// A stated length only sizes the buffer: a wrong one changes nothing, and the
// bound still holds. Inflated bodies of many buffer steps come out whole, and
// the bound holds to the byte however the room was grown.
TEST(ReplyBody, StatedLengthsAndLongInflationsKeepTheBytesAndTheBound) {
  // Changing numbers make a swapped stretch visible, which a run of one character would hide. The
  // loop overshoots, and the resize cuts the text to one byte more than the 1,000,000 bound used
  // below.
  std::string big;
  for (int i = 0; big.size() < 1'000'001; ++i) {
    big += std::to_string(i * 7919) + ",";
  }
  big.resize(1'000'001);
  const std::string gz = Gzip(big);
  struct Case {
    const char* name;
    bool gzip;
    std::size_t max;
    std::size_t stated;
    std::string want;
  };
  const std::string over = "error: reply body larger than 1000000 bytes";
  const std::vector<Case> cases = {
      {"plain, length stated", false, big.size(), big.size(), big},
      {"plain, length understated", false, big.size(), 10, big},
      {"plain, length beyond the bound", false, 1'000'000, 1u << 30, over},
      {"gzip at the bound", true, big.size(), gz.size(), big},
      {"gzip one byte past the bound", true, 1'000'000, gz.size(), over},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " +
                   std::to_string(piece));
      const std::string& bytes = c.gzip ? gz : big;
      ReplyBody body(c.gzip, c.max);
      // For gzip the stated length is the compressed one, so it says nothing of the inflated size
      // that the bound is held to.
      body.ExpectSize(c.stated);
      std::string got;
      // A non-empty text means that an Append failed, and it ends the feeding.
      for (std::size_t i = 0; i < bytes.size() && got.empty(); i += piece) {
        if (!body.Append(std::string_view(bytes).substr(i, piece))) {
          got = "error: " + body.error();
        }
      }
      if (got.empty()) {
        Result<std::string> result = body.Finish();
        got = result.ok() ? result.value() : "error: " + result.error().text;
      }
      EXPECT_EQ(got, c.want);
    }
  }
}

// However the bytes come, the buffer never holds more room than the bound: not
// for a body of exactly the bound whose gzip trailer comes in a read of its
// own, and not for one that inflates to a byte more.
TEST(ReplyBody, NeverHoldsRoomBeyondTheBound) {
  struct Case {
    const char* name;
    bool gzip;
    std::size_t max;
    std::size_t size;
    bool fits;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<Case> cases = {
      {"plain at a power of two", false, kMiB, kMiB, true},
      {"plain at an odd bound", false, kMiB + 3, kMiB + 3, true},
      {"plain a byte over", false, kMiB + 3, kMiB + 4, false},
      {"gzip at a power of two", true, kMiB, kMiB, true},
      {"gzip at an odd bound", true, kMiB + 3, kMiB + 3, true},
      {"gzip a byte over", true, kMiB, kMiB + 1, false},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{100'000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " +
                   std::to_string(piece));
      const std::string text(c.size, 'a');
      const std::string bytes = c.gzip ? Gzip(text) : text;
      ReplyBody body(c.gzip, c.max);
      // The gzip trailer (CRC and length) comes alone, after the rest.
      const std::size_t head = c.gzip ? bytes.size() - 8 : bytes.size();
      bool ok = true;
      for (std::size_t i = 0; i < head && ok; i += piece) {
        // The min stops the last piece at the head; substr alone would run on into the trailer.
        ok = body.Append(
            std::string_view(bytes).substr(i, std::min(piece, head - i)));
      }
      // For a plain body the head is the whole size, so this appends an empty piece, which must
      // not count as going over.
      ok = ok && body.Append(std::string_view(bytes).substr(head));
      EXPECT_LE(body.Capacity(), c.max);
      Result<std::string> result = body.Finish();
      // Going over may show in an Append or in Finish; either one counts as not fitting.
      EXPECT_EQ(ok && result.ok(), c.fits);
      if (c.fits) {
        ASSERT_TRUE(result.ok()) << result.error().text;
        EXPECT_EQ(result.value(), text);
      } else {
        EXPECT_EQ(body.error(), ReplyBodyTooLarge(c.max));
      }
    }
  }
}

// A string has room of its own inside the object; below twice that, growing
// it by reserve rounds up to twice it. Neither may show as room beyond a small
// bound, with or without a stated length, for any size of the pieces.
TEST(ReplyBody, HoldsNoRoomBeyondATinyBound) {
  // libstdc++ strings hold 15 characters inside the object, so the bounds crowd around 15 and
  // around twice that, 30. Bound 0 must take an empty text and refuse a single byte.
  for (const std::size_t max :
       std::vector<std::size_t>{0, 1, 14, 15, 16, 20, 29, 30, 31, 40}) {
    for (const bool gzip : {false, true}) {
      for (const std::size_t size : {max, max + 1}) {
        // Zero means that no length is stated; the others state the true size of the text and one
        // that is 100 too large.
        for (const std::size_t stated : {std::size_t{0}, size, size + 100}) {
          for (const std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
            SCOPED_TRACE("bound " + std::to_string(max) + ", gzip " +
                         std::to_string(gzip) + ", size " +
                         std::to_string(size) + ", stated " +
                         std::to_string(stated) + ", pieces of " +
                         std::to_string(piece));
            const std::string text(size, 'q');
            const std::string bytes = gzip ? Gzip(text) : text;
            ReplyBody body(gzip, max);
            if (stated > 0) {
              body.ExpectSize(stated);
            }
            bool ok = true;
            for (std::size_t i = 0; i < bytes.size() && ok; i += piece) {
              ok = body.Append(std::string_view(bytes).substr(i, piece));
              // Checked after each piece, so room that grows too far and is given back later is
              // seen as well.
              EXPECT_LE(body.Capacity(), max);
            }
            Result<std::string> result = body.Finish();
            const std::string got =
                ok && result.ok() ? result.value() : "error: " + body.error();
            EXPECT_EQ(got, size <= max ? text
                                       : "error: reply body larger than " +
                                             std::to_string(max) + " bytes");
          }
        }
      }
    }
  }
}

// What earlier replies of the fetch spent leaves the body the rest of the
// bound; the error still names the whole bound.
TEST(ReplyBody, TakesOnlyWhatTheFetchLeftOfTheBound) {
  struct Case {
    const char* name;
    bool gzip;
    std::size_t spent;
    std::size_t size;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"plain, the rest exactly", false, 600, 400, true},
      {"plain, a byte more", false, 600, 401, false},
      {"gzip, the rest exactly", true, 600, 400, true},
      {"gzip, a byte more", true, 600, 401, false},
      {"nothing left, empty body", false, 1000, 0, true},
      {"nothing left, one byte", false, 1000, 1, false},
      {"spent more than the bound", true, 5000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.size, 'r');
    // The third argument is what was spent: 600 of 1000 leaves 400, so 400 bytes fit and 401 do
    // not.
    ReplyBody body(c.gzip, 1000, c.spent);
    body.ExpectSize(c.size);
    const bool ok = body.Append(c.gzip ? Gzip(text) : text);
    // The sizes are unsigned, so 1000 - 5000 would wrap to a huge number; an overspent bound is
    // therefore spelled out as no room.
    EXPECT_LE(body.Capacity(), c.spent >= 1000 ? 0 : 1000 - c.spent);
    Result<std::string> result = body.Finish();
    if (c.fits) {
      ASSERT_TRUE(ok && result.ok()) << body.error();
      EXPECT_EQ(result.value(), text);
    } else {
      // The Append itself must refuse the extra byte, not leave it to Finish.
      EXPECT_FALSE(ok);
      EXPECT_EQ(body.error(), "reply body larger than 1000 bytes");
    }
  }
}

}  // namespace
}  // namespace kelvara
