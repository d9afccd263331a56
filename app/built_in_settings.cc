// The build-time settings, compiled once per executable: the program with the
// installation's values, and the end-to-end test build with loopback values.
// Nothing else in the program includes kelvara_config.h.
#include "app/about_banner.h"
#include "app/kelvara_config.h"
#include "feed/rate_feed.h"
#include "feed/root_bundle.h"

namespace kelvara {

FeedConfig DefaultFeedConfig() {
  return {config::kApiHost, config::kWebOrigin,
          TransportConfig{BuiltInRoots(), TransportBounds{}}};
}

BannerSettings BuiltInBannerSettings() {
  return {config::kWebsiteAddress, config::kMessengerNumber,
          config::kEmailAddress};
}

}  // namespace kelvara
