#pragma once

#include <memory>
#include <string>

#include "ui/core/richtext/YXAttribution.h"

namespace qv::ui::testing {

// A list in short: "T(2,3)" a run, "B(3,5)" a linked run, "I5" a picture at
// 5 (with "[name]" when its path is set), separated by spaces.
std::string describe(const YXAttributionList& list);

std::shared_ptr<YXAttributionText> run(std::uint64_t location, std::uint64_t length);
std::shared_ptr<YXAttributionImage> image(std::uint64_t location, std::string name = {});

}  // namespace qv::ui::testing
