/*
 * Reads a test picture back as text, and wires the fixture's view utility to the fixture's own
 * members.
 */
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui::testing {

std::string pictureText(const std::shared_ptr<const Picture>& picture) {
  const auto* text = dynamic_cast<const TextPicture*>(picture.get());
  return text != nullptr ? text->text : std::string();
}

ViewUitilyFixture::ViewUitilyFixture(std::chrono::milliseconds downloadTimeOut)
    : viewUitily(makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, downloadTimeOut)) {}

// Destroyed first, while everything it borrows still exists.
ViewUitilyFixture::~ViewUitilyFixture() { viewUitily.reset(); }

}  // namespace qv::ui::testing
