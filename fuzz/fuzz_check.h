// FUZZ_CHECK: the one way a fuzz target reports a broken promise. It prints
// what failed and aborts, so libFuzzer saves the input and a replay run fails.
#ifndef KELVARA_FUZZ_FUZZ_CHECK_H_
#define KELVARA_FUZZ_FUZZ_CHECK_H_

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

#endif  // KELVARA_FUZZ_FUZZ_CHECK_H_
