// The build-time settings of one executable: the program's installation
// values, or the loopback values of its end-to-end test build. Each executable
// links one settings library (app/CMakeLists.txt), which defines these
// functions from its kelvara_config.h and its generated root_bundle.gen.cc. All
// are thread-safe and cost nothing at start-up.
#ifndef KELVARA_APP_BUILT_IN_SETTINGS_H_
#define KELVARA_APP_BUILT_IN_SETTINGS_H_

#include <span>

#include "app/about_banner.h"
#include "feed/rate_feed.h"
#include "feed/root_bundle.h"

namespace kelvara {

// The feed configuration of this build: the API host, the web origin, the
// built-in roots and the standard bounds (10 s to connect, 30 s in all, 64 MiB
// of body).
FeedConfig DefaultFeedConfig();

// The banner's settings as compiled in.
BannerSettings BuiltInBannerSettings();

// The roots of the bundle compiled in (the carried data/roots.pem, or
// KELVARA_ROOT_BUNDLE), as prepared at build time by tools/root_bundle_prep.cc:
// sorted by subject, distinct, never empty. Costs nothing at start-up.
std::span<const TrustedRoot> BuiltInRoots();

}  // namespace kelvara

#endif  // KELVARA_APP_BUILT_IN_SETTINGS_H_
