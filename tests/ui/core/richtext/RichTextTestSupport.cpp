/*
 * Helpers that build attributions and print an attribution list in a short form, so a test can
 * check a whole list against one expected string. describe walks the list in order and picks the
 * form by attributionType(): kImage gives "I" and the location, plus "[path]" when imagePath is
 * set; kBoxText gives "B(location,length)"; every other type falls to "T(location,length)".
 */
#include "tests/ui/core/richtext/RichTextTestSupport.h"

namespace qv::ui::testing {

std::string describe(const YXAttributionList& list) {
  std::string text;
  for (const auto& attribution : list) {
    if (!text.empty()) text += ' ';
    const YXRange& range = attribution->range;
    switch (attribution->attributionType()) {
      case YXAttribution::kImage: {
        text += 'I';
        text += std::to_string(range.location);
        const auto& picture = static_cast<const YXAttributionImage&>(*attribution);
        if (picture.imagePath) text += "[" + *picture.imagePath + "]";
        break;
      }
      case YXAttribution::kBoxText:
        text += "B(" + std::to_string(range.location) + "," + std::to_string(range.length) + ")";
        break;
      default:
        text += "T(" + std::to_string(range.location) + "," + std::to_string(range.length) + ")";
    }
  }
  return text;
}

std::shared_ptr<YXAttributionText> run(std::uint64_t location, std::uint64_t length) {
  auto attribution = std::make_shared<YXAttributionText>();
  attribution->range = {location, length};
  return attribution;
}

std::shared_ptr<YXAttributionImage> image(std::uint64_t location, std::string name) {
  std::optional<std::string> path;
  // An empty name leaves imagePath unset, so image(3) prints "I3" and image(3, "a") prints
  // "I3[a]".
  if (!name.empty()) path = std::move(name);
  return std::make_shared<YXAttributionImage>(std::move(path), std::nullopt, location, YXSize{});
}

}  // namespace qv::ui::testing
