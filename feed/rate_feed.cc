#include "feed/rate_feed.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feed/reply_decoder.h"
#include "unicode/page_advice.h"

namespace kelvara {
namespace {

constexpr char kPath[] = "/exchanges/ns/getLatest";
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) "
    "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76";
constexpr char kSecChUa[] =
    "\"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft "
    "Edge\";v=\"116\"";
constexpr char kResponseCodeMessage[] = "resp code is %d, body is ";

// The fifteen headers of the rate request, in the order the program sets them.
std::vector<HttpHeader> RateRequestHeaders(const FeedConfig& config) {
  return {
      {"Accept", "*/*"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"Connection", "keep-alive"},
      {"Content-Length", "0"},
      {"DNT", "1"},
      {"Origin", config.web_origin},
      {"Referer", config.web_origin + "/"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-site"},
      {"User-Agent", kUserAgent},
      {"sec-ch-ua", kSecChUa},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-ch-ua-platform", "\"Windows\""},
      {"Content-Type", "application/json"},
  };
}

// Gives the memory that the allocator keeps after frees back to the system.
// The records' many small blocks, once freed, stay in the allocator's heap and
// count in the run's memory, under any big block made after them.
void GiveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The text "<prefix><body>", made as `body` is let go: each stretch of the
// body's buffer is given back to the system once copied, so that the body and
// its copy are never both held whole, and a body near its bound fits twice in
// no run's memory.
std::string PrefixedReleasing(std::string_view prefix, std::string body) {
  std::string text;
  text.reserve(prefix.size() + body.size());
  text.append(prefix);
  constexpr std::size_t kStretch = std::size_t{1} << 20;
  for (std::size_t at = 0; at < body.size(); at += kStretch) {
    const std::size_t stretch = std::min(kStretch, body.size() - at);
    text.append(body, at, stretch);
    ReleasePages(body.data() + at, stretch);
  }
  return text;
}

// Decodes `body` into `records`, which hold it for the texts that view it;
// the error when it does not decode or its code is not 0.
[[nodiscard]] std::optional<Error> Decode(std::string body,
                                          RecordSink& records) {
  auto held = std::make_shared<std::string>(std::move(body));
  std::int32_t code = 0;
  {
    Result<GetLatestBody> decoded = DecodeGetLatestBody(held, records);
    if (!decoded.ok()) {
      return decoded.error();
    }
    code = decoded.value().Code;
  }  // the message, which may be most of the body, goes here
  if (code == 0) {
    return std::nullopt;
  }
  // The error holds the whole body: the records, which the error drops anyway,
  // go first (a data array begins with none), and with them every hold on the
  // body but this one, so that the body, its text and the records are never
  // held together.
  records.HoldBody(nullptr);
  records.StartData();
  GiveBackFreedMemory();
  char prefix[sizeof kResponseCodeMessage + 16];
  std::snprintf(prefix, sizeof prefix, kResponseCodeMessage,
                static_cast<int>(code));
  return Error{PrefixedReleasing(prefix, std::move(*held))};
}

// The stack of the thread that fetches. libcurl and OpenSSL take more stack
// than a small limit on the process's (ulimit -s 16) leaves the main thread; a
// thread's stack is this size whatever that limit is, and its pages cost memory
// only once touched. The decoding needs no such room (it never recurses), and
// stays on the caller's thread, whose allocator arena gives freed memory back.
constexpr std::size_t kFetchStackBytes = std::size_t{1} << 20;

// FetchLatestBody on a thread with a stack of kFetchStackBytes when the
// process's stack limit is smaller; what it throws is rethrown here. Otherwise,
// or when no thread can be made, it runs here, on the caller's stack.
Result<std::string> FetchOnStackOfItsOwn(const FeedConfig& config) {
  // A thread costs address space (its stack, and an allocator arena that
  // reserves 64 MiB), which a small address-space limit may not have: it is
  // made only when the process's stack limit is below its stack.
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= kFetchStackBytes) {
    return FetchLatestBody(config);
  }
  struct Job {
    const FeedConfig* config;
    std::optional<Result<std::string>> body;
    std::exception_ptr thrown;
  } job{&config, std::nullopt, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return FetchLatestBody(config);
  }
  pthread_t thread;
  const bool made =
      pthread_attr_setstacksize(&attr, kFetchStackBytes) == 0 &&
      pthread_create(
          &thread, &attr,
          [](void* arg) -> void* {
            Job& j = *static_cast<Job*>(arg);
            try {  // nothing is thrown past the thread's own frame
              j.body.emplace(FetchLatestBody(*j.config));
            } catch (...) {
              j.thrown = std::current_exception();
            }
            return nullptr;
          },
          &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {
    return FetchLatestBody(config);
  }
  pthread_join(thread, nullptr);
  if (job.thrown) {
    std::rethrow_exception(job.thrown);
  }
  return std::move(*job.body);
}

}  // namespace

std::string RateRequestUrl(const FeedConfig& config) {
  return "https://" + config.api_host + kPath;
}

Result<std::string> FetchLatestBody(const FeedConfig& config) {
  HttpsTransport transport(config.transport);
  return transport.Post(RateRequestUrl(config), RateRequestHeaders(config));
}

std::optional<Error> GetLatest(const FeedConfig& config, RecordSink& records) {
  Result<std::string> body = FetchOnStackOfItsOwn(config);
  if (!body.ok()) {
    return body.error();
  }
  return Decode(std::move(body).value(), records);
}

}  // namespace kelvara
