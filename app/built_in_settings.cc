// The build-time settings, compiled once per executable: the program with the
// installation's values, and the end-to-end test build with loopback values.
// Nothing else in the program includes kelvara_config.h.
#include "app/built_in_settings.h"

#include "app/kelvara_config.h"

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
