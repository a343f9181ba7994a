#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/services/QVHTTPClient.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/UitilyFixture.h"
#include "ui/core/Picture.h"
#include "tests/ui/support/TestViewUitily.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui::testing {

// A picture that is its own bytes, so a test sees which one arrived.
struct TextPicture final : Picture {
  explicit TextPicture(std::string text) : text(std::move(text)) {}
  std::string text;
};

// Takes bytes that begin with "PIC" as a picture, and nothing else.
class TextPictureDecoder final : public IImageDecoder {
 public:
  static constexpr std::string_view kMagic = "PIC";
  std::shared_ptr<const Picture> decode(std::string_view bytes) const override {
    if (bytes.substr(0, kMagic.size()) != kMagic) return nullptr;
    return std::make_shared<TextPicture>(std::string(bytes));
  }
};

// The text of a picture a notification carried; "" for none.
std::string pictureText(const std::shared_ptr<const Picture>& picture);

// A view utility over a settings object on a scratch folder, the manual main
// loop, the HTTP client and the fake web services on loopback, with image
// hosts on that server; the browser it opens is recorded.
class ViewUitilyFixture : public qv::testing::UitilyFixture {
 protected:
  explicit ViewUitilyFixture(std::chrono::milliseconds downloadTimeOut = std::chrono::seconds(15));
  ~ViewUitilyFixture() override;

  // "http://127.0.0.1:PORT" + `path`.
  std::string url(const std::string& path) const { return server.BaseUrl() + path; }
  // Runs the main loop until `done` holds (false on time-out).
  bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done); }

  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  TextPictureDecoder decoder;
  RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily;
};

}  // namespace qv::ui::testing
