// Decodes a rate reply body held in a file and draws its report to standard
// output, as the program does once the body is in: for whole-process figures
// (CPU time, peak RSS) of the decoding and drawing alone, without the
// transport.
//
//   make_rate_reply 250000 > reply-250k.json
//   /usr/bin/time -v kelvara_decode_reply_file reply-250k.json > /dev/null
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/rate_report.h"
#include "feed/reply_decoder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kelvara_decode_reply_file REPLY.json\n", stderr);
    return 2;
  }
  std::string body;
  {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fputs("cannot open the reply\n", stderr);
      return 1;
    }
    in.seekg(0, std::ios::end);
    body.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0, std::ios::beg);
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
  }
  std::ios::sync_with_stdio(false);
  kelvara::RateReport report(std::cout);
  const auto decoded = kelvara::DecodeGetLatestBody(
      std::make_shared<const std::string>(std::move(body)), report);
  if (!decoded.ok()) {
    std::fputs("the reply did not decode\n", stderr);
    return 1;
  }
  report.PrintTable();
  std::cout.flush();
  return 0;
}
