#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/model/QVUitily.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVHTTPClient.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/FakeInterfaceLister.h"
#include "tests/client/support/FakeNetworkMonitor.h"
#include "tests/client/support/MemorySecretStore.h"
#include "tests/client/support/TempDir.h"
#include "tests/ui/support/TestViewUitily.h"
#include "ui/core/QMViewUitily.h"
#include "ui/qt/QtImageDecoder.h"
#include "ui/qt/QtMainLoop.h"

namespace qv::ui::testing {

inline constexpr int kWaitMs = 20'000;

// The bytes of a PNG picture of one colour.
inline std::string pngOf(const QColor& colour, int size = 40) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The view utility on Qt's event loop, over a settings object on a scratch
// folder, the HTTP client and the fake web services on loopback, with Qt's
// decoder; the browser it opens is recorded. A top-level window is there to
// hold views and sheets.
class ViewUitilyGuiFixture : public ::testing::Test {
 protected:
  ViewUitilyGuiFixture() {
    uitily = std::make_unique<QVUitily>(
        QVUitilyEnvironment{dir.paths(), &loop, &secrets, &interfaces, &network, &notifications});
    viewUitily = makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
    window.setObjectName(QStringLiteral("TestWindow"));
    window.resize(420, 240);
  }
  ~ViewUitilyGuiFixture() override {
    // What the window holds may observe the view utility.
    delete window.takeCentralWidget();
    viewUitily.reset();
  }

  std::string url(const std::string& path) const { return server.BaseUrl() + path; }
  std::string resource() const { return uitily->resourcePath(); }

  QtMainLoop loop;
  NotificationCenter notifications{loop};
  qv::testing::TempDir dir;
  qv::testing::MemorySecretStore secrets;
  qv::testing::FakeInterfaceLister interfaces;
  qv::testing::FakeNetworkMonitor network;
  std::unique_ptr<QVUitily> uitily;
  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  QtImageDecoder decoder;
  RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily;
  QMainWindow window;
};

}  // namespace qv::ui::testing
