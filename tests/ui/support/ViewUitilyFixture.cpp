#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui::testing {

std::string pictureText(const std::shared_ptr<const Picture>& picture) {
  const auto* text = dynamic_cast<const TextPicture*>(picture.get());
  return text != nullptr ? text->text : std::string();
}

ViewUitilyFixture::ViewUitilyFixture(std::chrono::milliseconds downloadTimeOut) {
  QMViewUitilyEnvironment environment;
  environment.loop = &loop;
  environment.notifications = &notifications;
  environment.files = uitily.get();
  environment.http = &http;
  environment.decoder = &decoder;
  environment.imageHosts.stockImage = "stock.test";
  environment.imageHosts.uploadedPhoto = "upload.test";
  environment.openBrowser = [this](const std::string& address) {
    openedInBrowser.push_back(address);
    return browserOpens;
  };
  environment.downloadTimeOut = downloadTimeOut;
  viewUitily = std::make_unique<QMViewUitily>(std::move(environment));
}

ViewUitilyFixture::~ViewUitilyFixture() { viewUitily.reset(); }

}  // namespace qv::ui::testing
