#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/core/QMViewUitily.h"

namespace qv::ui::testing {

// The browser of a test: remembers each address it was asked to open and
// answers whether it could.
struct RecordingBrowser {
  std::vector<std::string> opened;
  bool opens = true;
};

// A view utility on the test's loop, centre, files, HTTP client and decoder,
// with made-up image hosts ("stock.test", "upload.test"), or `imageHost`
// ("127.0.0.1:PORT") for both when given, and `browser`. Each must outlive
// it.
inline std::unique_ptr<QMViewUitily> makeTestViewUitily(IMainLoop& loop, NotificationCenter& notifications,
                                                       QVUitilyFiles& files, QVHTTPClient& http,
                                                       const IImageDecoder& decoder, RecordingBrowser& browser,
                                                       std::chrono::milliseconds downloadTimeOut,
                                                       const std::string& imageHost = {}) {
  QMViewUitilyEnvironment environment;
  environment.loop = &loop;
  environment.notifications = &notifications;
  environment.files = &files;
  environment.http = &http;
  environment.decoder = &decoder;
  environment.imageHosts.stockImage = imageHost.empty() ? "stock.test" : imageHost;
  environment.imageHosts.uploadedPhoto = imageHost.empty() ? "upload.test" : imageHost;
  environment.openBrowser = [&browser](const std::string& address) {
    browser.opened.push_back(address);
    return browser.opens;
  };
  environment.downloadTimeOut = downloadTimeOut;
  return std::make_unique<QMViewUitily>(std::move(environment));
}

}  // namespace qv::ui::testing
