/*
 * Checks how QVImageView loads pictures by address through the view utility, against a test web
 * server. Each view first shows the default user photo, and setImageViewWithPath then either shows
 * a cached picture at once or keeps the default until a download arrives. Two views asking for one
 * address while it downloads share a single request. A reply for an address the view has since
 * left does not replace its newer picture. A reply that is no image leaves the default, and it is
 * not cached.
 */
#include "ui/qt/QVImageView.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "ui/core/ImageCache.h"
#include "ui/qt/AppSetup.h"

namespace qv::ui {
namespace {

using testbed::WebReply;
using testing::kWaitMs;
using testing::pngOf;
using testing::saveScreenshot;

// Inherits the test server, the view utility and the window from the fixture. showViews lays the
// views out in that window.
class QVImageViewTest : public testing::ViewUitilyGuiFixture {
 protected:
  // Views side by side in the window, each showing the default photo first.
  std::vector<QVImageView*> showViews(int count) {
    // The row and its views end up in the window through setCentralWidget, which then owns and
    // deletes them.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    std::vector<QVImageView*> views;
    for (int i = 0; i < count; ++i) {
      auto* view = new QVImageView(*viewUitily, row);
      view->setObjectName(QStringLiteral("photoImageView%1").arg(i));
      view->setMinimumSize(80, 80);
      // Every view starts on the default photo, so a test can tell when a downloaded picture has
      // replaced it.
      view->setImageNamed(QStringLiteral("Default_user_photo"));
      layout->addWidget(view);
      views.push_back(view);
    }
    window.setCentralWidget(row);
    window.show();
    return views;
  }
  QString defaultPhoto() const { return applicationImagePath(QStringLiteral("Default_user_photo")); }
};

TEST_F(QVImageViewTest, TwoViewsOnOneUncachedAddressMakeOneRequestAndBothShowThePicture) {
  // Hang keeps the request open, so the second view asks while the first download is still
  // pending.
  server.Route("/upload/uploadimg/1234_32000.png", WebReply::Hang());
  const std::string address = url("/upload/uploadimg/1234_32000.png");
  std::vector<QVImageView*> views = showViews(2);
  ASSERT_FALSE(defaultPhoto().isEmpty());
  EXPECT_EQ(views[0]->imageSource(), defaultPhoto());

  views[0]->setImageViewWithPath(address, save_type::kTemporary);
  views[1]->setImageViewWithPath(address, save_type::kTemporary);
  // Only one request reaches the server: the second view joins the pending download instead of
  // starting another.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_EQ(views[1]->imageSource(), defaultPhoto()) << "the default stays until the picture comes";
  // Index 0 is the one hung request. Releasing it with a PNG lets both views take the picture.
  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok(pngOf(Qt::darkCyan))));

  const QString expected = QString::fromStdString(address);
  ASSERT_TRUE(testing::waitFor(
      [&] { return views[0]->imageSource() == expected && views[1]->imageSource() == expected; }, kWaitMs));
  EXPECT_EQ(server.RequestsTo("/upload/uploadimg/1234_32000.png").size(), 1U);
  EXPECT_EQ(views[1]->image().pixelColor(5, 5), QColor(Qt::darkCyan));
  EXPECT_NE(views[0]->willImage(), nullptr);
  // The downloaded picture is now in the temporary cache under this address.
  EXPECT_TRUE(viewUitily->cachedImagePath(address, save_type::kTemporary));
  saveScreenshot(&window, QStringLiteral("image-view-downloaded"));
}

TEST_F(QVImageViewTest, AViewGivenACachedAddressAfterAnotherKeepsItWhenTheFirstArrives) {
  server.Route("/room/a.png", WebReply::Hang());
  const std::string b = *imageCacheFileName(url("/room/b.png"));
  // b's picture is put in the temporary store under its cache name before any view asks, so b
  // needs no download.
  ASSERT_TRUE(uitily->saveFileAtTemporary(pngOf(Qt::darkMagenta), b));
  QVImageView* view = showViews(1)[0];

  view->setImageViewWithPath(url("/room/a.png"), save_type::kTemporary);
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  view->setImageViewWithPath(url("/room/b.png"), save_type::kTemporary);
  const QString cached = QString::fromStdString(*uitily->PathAtTemporary(b));
  EXPECT_EQ(view->imageSource(), cached) << "a cached picture shows at once";

  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok(pngOf(Qt::yellow))));
  ASSERT_TRUE(testing::waitFor([&] { return uitily->PathAtTemporary(*imageCacheFileName(url("/room/a.png"))).has_value(); }, kWaitMs));
  // Waiting until a's file is stored and no download is in progress means any late delivery to the
  // view has already happened.
  ASSERT_TRUE(testing::waitFor([&] { return !viewUitily->isDownloading(url("/room/a.png")); }, kWaitMs));
  EXPECT_EQ(view->imageSource(), cached);
  EXPECT_EQ(view->image().pixelColor(5, 5), QColor(Qt::darkMagenta));
}

TEST_F(QVImageViewTest, AReplyThatIsNoPictureLeavesTheDefaultAndTheNextRequestFetchesAgain) {
  // A successful reply whose body is HTML, not an image.
  server.Route("/theme/3.png", WebReply::Ok("<html><body>502 Bad Gateway</body></html>"));
  const std::string address = url("/theme/3.png");
  QVImageView* view = showViews(1)[0];
  // Runs twice: a failed download is not cached, so each call makes a new request, counted as 1
  // and then 2.
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    view->setImageViewWithPath(address, save_type::kTemporary);
    ASSERT_TRUE(testing::waitFor(
        [&] { return server.RequestsTo("/theme/3.png").size() == attempt && !viewUitily->isDownloading(address); },
        kWaitMs));
  }
  EXPECT_EQ(view->imageSource(), defaultPhoto());
  EXPECT_FALSE(viewUitily->cachedImagePath(address, save_type::kTemporary));
  saveScreenshot(&window, QStringLiteral("image-view-default"));
}

}  // namespace
}  // namespace qv::ui
