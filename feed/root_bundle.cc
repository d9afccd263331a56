/*
 * Finds the run of equal subjects with two binary searches.
 */
#include "feed/root_bundle.h"

#include <algorithm>

namespace kelvara {

std::span<const TrustedRoot> FindRootsBySubject(
    std::span<const TrustedRoot> roots, std::string_view subject) {
  const auto first = std::partition_point(
      roots.begin(), roots.end(),
      [&](const TrustedRoot& r) { return r.subject < subject; });
  // No subject from `first` on is smaller, so matches lead; without one the span is empty.
  const auto last = std::partition_point(
      first, roots.end(),
      [&](const TrustedRoot& r) { return r.subject == subject; });
  return {first, last};
}

}  // namespace kelvara
