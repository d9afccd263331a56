// A made-up rate reply of any number of records, shaped like the bank's: the
// envelope, then records of ten short texts in the bank's key order, the
// currency names in Chinese. About 230 bytes a record, so 250,000 records make
// a body of some 58 MB. The same count always gives the same bytes.
#ifndef KELVARA_BENCH_RATE_REPLY_H_
#define KELVARA_BENCH_RATE_REPLY_H_

#include <cstddef>
#include <string>

namespace kelvara {

std::string MakeRateReply(std::size_t records);

}  // namespace kelvara

#endif  // KELVARA_BENCH_RATE_REPLY_H_
