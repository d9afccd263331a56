/*
 * Joins the fixed labels and the caller's settings into one string, then hands the whole banner to
 * the stream in a single write.
 */
#include "app/about_banner.h"

#include <ostream>
#include <string>

namespace kelvara {
namespace {

constexpr std::string_view kWelcome = "welcome to our website ";
constexpr std::string_view kRule = "----------------------------------------";
constexpr std::string_view kSoftwareName = "软件名称：Kelvara";
constexpr std::string_view kMessengerLabel = "腾讯扣扣：";
constexpr std::string_view kEmailLabel = "电子邮箱：";

}  // namespace

void AuthorInformation(std::ostream& out, const BannerSettings& settings) {
  std::string banner;
  for (const std::string_view part :
       {kWelcome, settings.website_address, std::string_view("\n"), kRule,
        std::string_view("\n"), kSoftwareName, std::string_view("\n"),
        kMessengerLabel, settings.messenger_number, std::string_view("\n"),
        kEmailLabel, settings.email_address, std::string_view("\n"), kRule,
        std::string_view("\n")}) {
    banner.append(part);
  }
  // An unformatted write: a field width or fill left set on the stream does not pad the banner.
  out.write(banner.data(), static_cast<std::streamsize>(banner.size()));
}

}  // namespace kelvara
