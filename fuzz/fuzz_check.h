// FUZZ_CHECK: the one way a fuzz target reports a broken promise. It prints
// what failed and aborts, so libFuzzer saves the input and a replay run fails.
// FuzzFail does the same with a message of its own, for a bound that a
// measurement passed (heap bytes, output bytes), with the figures.
#ifndef KELVARA_FUZZ_FUZZ_CHECK_H_
#define KELVARA_FUZZ_FUZZ_CHECK_H_

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                             \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

// Prints "bound passed: " and the printf-formatted message, then aborts. It
// allocates nothing through operator new, so an allocator may call it.
[[noreturn]] inline void FuzzFail(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

inline void FuzzFail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("bound passed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

#endif  // KELVARA_FUZZ_FUZZ_CHECK_H_
