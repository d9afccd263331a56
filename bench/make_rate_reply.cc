// Writes a made-up rate reply of N records (default 250,000) to standard
// output, for the whole-process comparison in compare_processes.py.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/rate_reply.h"

int main(int argc, char** argv) {
  const std::size_t records =
      argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 250'000;
  const std::string body = kelvara::MakeRateReply(records);
  return std::fwrite(body.data(), 1, body.size(), stdout) == body.size() ? 0
                                                                         : 1;
}
