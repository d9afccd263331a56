// Result<T>: the value of a fallible operation, or the Error that ended it.
//
// The error text is the contract: it travels up unchanged and is printed once,
// at the top. Nothing adds a prefix on the way. Values of these types are not
// shared between threads.
//
// The other shapes an error takes, each for its own job: an operation that
// yields nothing else returns std::optional<Error>, empty on success; a reader
// or collector fed piece by piece returns false from the call that fails and
// keeps that first error for error(). Every function that can fail is
// [[nodiscard]].
#ifndef KELVARA_FEED_RESULT_H_
#define KELVARA_FEED_RESULT_H_

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvara {

struct Error {
  std::string text;
};

// The one text of every failure to allocate, wherever it is caught.
inline constexpr std::string_view kOutOfMemory = "out of memory";

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a fallible function returns its value or its Error as
  // it is.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // REQUIRES: !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_RESULT_H_
