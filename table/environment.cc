/*
 * Copies the process's environment into a map, which lookups then read instead.
 */
#include "table/environment.h"

#include <cstring>

extern char** environ;  // POSIX: the process's environment

namespace kelvara {

Environment Environment::FromProcess() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) {
      continue;
    }
    // "A=b=c" gives "A" the value "b=c"; emplace keeps the first of duplicate names.
    env.values_.emplace(std::string(text, eq), std::string(eq + 1));
  }
  return env;
}

std::string_view Environment::Get(std::string_view name) const {
  const auto it = values_.find(name);
  // The view borrows the map's string, so it must not outlive this snapshot.
  return it == values_.end() ? std::string_view()
                             : std::string_view(it->second);
}

}  // namespace kelvara
