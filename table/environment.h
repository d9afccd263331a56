// Environment: a snapshot of environment variables, name to value.
//
// The width mode and the tab width are pure functions of such a snapshot, so
// tests build one by hand and only the process-wide wrappers read the real
// environment. A snapshot is a plain value: safe to read from several threads,
// not to change while others read it.
#ifndef KELVARA_TABLE_ENVIRONMENT_H_
#define KELVARA_TABLE_ENVIRONMENT_H_

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara {

class Environment {
 public:
  Environment() = default;
  Environment(
      std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}

  // The variables of this process at the moment of the call.
  static Environment FromProcess();

  // The value of `name`; the empty text when it is unset. An empty value counts
  // as unset everywhere in the width rules, so the two need not be told apart.
  std::string_view Get(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_ENVIRONMENT_H_
