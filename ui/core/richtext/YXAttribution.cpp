/*
 * Keeps a list of attributions (text runs and images) in position order. addAttribute places a
 * one-character image by splitting or trimming the text run that covers its position, so the image
 * takes that character. Text attributions are appended as they come. The caller's makeTail builds
 * the second half of a split run; plainTailOf is one such maker.
 */
#include "ui/core/richtext/YXAttribution.h"

#include <cassert>
#include <iterator>
#include <utility>

namespace qv::ui {

YXAttributionImage::YXAttributionImage(std::optional<std::string> path, std::optional<std::string> type,
                                       std::uint64_t location, YXSize size)
    : YXAttributionImage() {
  // An image covers exactly one character, at its location.
  range = {location, 1};
  imagePath = std::move(path);
  imageType = std::move(type);
  imageSize = size;
}

std::shared_ptr<YXAttributionText> plainTailOf(const YXAttributionText& split) {
  auto tail = std::make_shared<YXAttributionText>();
  tail->textColor = split.textColor;
  tail->fontName = split.fontName;
  tail->fontSize = split.fontSize;
  // The tail gets the whole text; addAttribute sets its range.
  tail->text = split.text;
  return tail;
}

void addAttribute(YXAttributionList& list, std::shared_ptr<YXAttribution> attribution,
                  const YXTailMaker& makeTail) {
  assert(attribution != nullptr && "an attribution to add");
  // Text and the first attribution of an empty list are appended without placement.
  if (attribution->isText() || list.empty()) {
    list.push_back(std::move(attribution));
    return;
  }
  const std::uint64_t at = attribution->range.location;
  for (std::size_t i = 0; i < list.size(); ++i) {
    YXAttribution& current = *list[i];
    const auto position = list.begin() + static_cast<std::ptrdiff_t>(i);
    // An empty run holds no character for the image to take; it only orders.
    const bool holdsCharacters = current.isText() && current.range.length > 0;
    // Inside means between the first and the last character, so a split
    // never leaves an empty tail.
    if (holdsCharacters && current.range.location < at && at < current.range.end() - 1) {
      // E.g. a run {10,5} covers 10 to 14; an image at 12 leaves the head {10,2}, the image at 12
      // and the tail {13,2}.
      auto tail = makeTail(static_cast<const YXAttributionText&>(current));
      tail->range = {at + 1, current.range.end() - at - 1};
      current.range.length = at - current.range.location;
      list.insert(std::next(position), {std::move(attribution), std::move(tail)});
      return;
    }
    // The image takes the run's first character: {10,5} becomes {11,4}, and a one-character run is
    // removed.
    if (holdsCharacters && current.range.location == at) {
      list.insert(position, std::move(attribution));
      YXAttribution& run = *list[i + 1];
      run.range = {run.range.location + 1, run.range.length - 1};
      if (run.range.length == 0) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i + 1));
      return;
    }
    // The image takes the run's last character: {10,5} with the image at 14 becomes {10,4} with
    // the image right after it.
    if (holdsCharacters && current.range.end() - 1 == at) {
      current.range.length -= 1;
      const bool emptied = current.range.length == 0;
      list.insert(std::next(position), std::move(attribution));
      if (emptied) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    // A position before this element, e.g. in a gap or before an image, goes in front of it.
    if (at < current.range.location) {
      list.insert(position, std::move(attribution));
      return;
    }
    // A position past every element goes at the end.
    if (i + 1 == list.size()) {
      list.push_back(std::move(attribution));
      return;
    }
  }
}

}  // namespace qv::ui
