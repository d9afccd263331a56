// The about banner that `kelvara -author` prints instead of the rate report.
#ifndef KELVARA_APP_ABOUT_BANNER_H_
#define KELVARA_APP_ABOUT_BANNER_H_

#include <iosfwd>
#include <string_view>

namespace kelvara {

struct BannerSettings {
  std::string_view website_address;
  std::string_view messenger_number;
  std::string_view email_address;
};

// Writes the six banner lines to `out`, each ended by a line feed, and nothing
// else. Write failures are ignored.
void AuthorInformation(std::ostream& out, const BannerSettings& settings);

}  // namespace kelvara

#endif  // KELVARA_APP_ABOUT_BANNER_H_
