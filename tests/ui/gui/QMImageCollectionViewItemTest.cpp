/*
 * Checks that a collection item finds the image view marked with kImageViewName in its cell and
 * shows a picture for either a text address or a gift's image string, fetched from the test server
 * and cached as a temporary picture. Any other represented object clears the shown picture and its
 * source. A cell without the marked view still takes the object, which can be read back unchanged.
 */
#include "ui/qt/QMImageCollectionViewItem.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVGiftItem.h"
#include "ui/core/ImageCache.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {
namespace {

using testbed::WebReply;
using testing::kWaitMs;
using testing::pngOf;

// Adds nothing to ViewUitilyGuiFixture; the test uses its server, window and viewUitily.
class QMImageCollectionViewItemTest : public testing::ViewUitilyGuiFixture {};

TEST_F(QMImageCollectionViewItemTest, ShowsTheTextsOrTheGiftsPictureAndNothingForAnythingElse) {
  server.Route("/face/smile.gif", WebReply::Ok(pngOf(Qt::yellow)));
  server.Route("/gift/rose.png", WebReply::Ok(pngOf(Qt::red)));
  // The window owns the cell once it is the central widget; the item finds the image view only
  // through the object name set on it.
  auto* cell = new QWidget;
  auto* image = new QVImageView(*viewUitily, cell);
  image->setObjectName(QMImageCollectionViewItem::kImageViewName);
  image->setGeometry(0, 0, 60, 60);
  window.setCentralWidget(cell);
  window.show();
  // Built after the marked image view exists in the cell.
  QMImageCollectionViewItem item(cell);

  const QString face = QString::fromStdString(url("/face/smile.gif"));
  item.setRepresentedObject(face);
  ASSERT_TRUE(testing::waitFor([&] { return image->imageSource() == face; }, kWaitMs));
  // The yellow test picture is loaded into the view, not only named as its source.
  EXPECT_EQ(image->image().pixelColor(5, 5), QColor(Qt::yellow));
  // Kept with the temporary pictures.
  EXPECT_TRUE(viewUitily->cachedImagePath(url("/face/smile.gif"), save_type::kTemporary));

  auto gift = std::make_shared<QVGiftItem>();
  gift->setImageString(url("/gift/rose.png"));
  item.setRepresentedObject(QVariant::fromValue(gift));
  const QString rose = QString::fromStdString(url("/gift/rose.png"));
  ASSERT_TRUE(testing::waitFor([&] { return image->imageSource() == rose; }, kWaitMs));

  // Neither a text nor a gift, nothing at all, a gift without a picture and
  // an empty text: no picture.
  const QVariant nothingToShow[] = {QVariant(42), QVariant(), QVariant::fromValue(std::make_shared<QVGiftItem>()),
                                    QVariant(QString())};
  for (const QVariant& object : nothingToShow) {
    SCOPED_TRACE(object.typeName() ? object.typeName() : "invalid");
    // Each case starts from the gift being shown, so it proves that a visible picture is cleared,
    // not just that none was set.
    item.setRepresentedObject(QVariant::fromValue(gift));
    ASSERT_FALSE(image->image().isNull());
    item.setRepresentedObject(object);
    EXPECT_TRUE(image->image().isNull());
    EXPECT_TRUE(image->imageSource().isEmpty());
  }
  // However many times the gift was shown again, the rose was fetched once.
  EXPECT_EQ(server.RequestsTo("/gift/rose.png").size(), 1U);

  // A view without the marked picture is left alone.
  QWidget bare;
  // The bare widget has no child with the marked name.
  QMImageCollectionViewItem plain(&bare);
  plain.setRepresentedObject(face);
  EXPECT_EQ(plain.representedObject().toString(), face);
}

}  // namespace
}  // namespace qv::ui
