// The control text view on the display: faces as pictures in the text, read
// back by name; chat texts rebuilt from their control strings.
#include "ui/qt/QMControlTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::pngOf;

// The bytes inputText() puts in its text for each face, one per face, in the same order as the
// entries of inputText().attachments.
constexpr const char* kObject = "\xEF\xBF\xBC";

// The format of every face in the text, in order.
std::vector<QTextImageFormat> faceFormats(const QTextDocument& document) {
  // Walks every block and every fragment of the document.
  std::vector<QTextImageFormat> formats;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      // Adjacent faces with the same format can share one fragment that spans several characters,
      // so the format is pushed once per character, giving one entry per face.
      for (int i = 0; i < fragment.length(); ++i) formats.push_back(fragment.charFormat().toImageFormat());
    }
  }
  return formats;
}

QImage pictureOf(QTextDocument& document, const QTextImageFormat& format) {
  // The image format's name is the URL under which the document holds the picture; a missing or
  // non-image resource gives a null QImage.
  return document.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
}

QVariantMap fileAttributesOf(const QTextImageFormat& format) {
  // An image format without the property gives an empty map.
  return format.property(QMControlTextView::kFileAttributesProperty).toMap();
}

class QMControlTextViewTest : public testing::FaceGuiFixture {
 protected:
  // The window takes ownership of the view through setCentralWidget; the wait for activation lets
  // later key clicks reach the view.
  QMControlTextViewTest() {
    view = new QMControlTextView(*viewUitily, faces);
    view->setObjectName(QStringLiteral("controlTextView"));
    window.setCentralWidget(view);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
  }

  QMControlTextView* view = nullptr;
};

TEST_F(QMControlTextViewTest, AChatTextIsRebuiltWithItsListedFaceAsThatFacesPicture) {
  // The one 0x02 byte becomes one face, and the text read back begins with a newline: "ab\x02"
  // comes back as "\nab" followed by one face.
  view->addMutString("ab\x02", std::string("2:,,,;|2:5.gif"));
  const QMInputText input = view->inputText();
  EXPECT_EQ(input.text, std::string("\nab") + kObject);
  // The control string names 5.gif, yet the listed face is reported under its bundled png name.
  EXPECT_EQ(input.attachments, (std::vector<std::optional<std::string>>{"5.png"}));

  const std::vector<QTextImageFormat> formats = faceFormats(*view->document());
  ASSERT_EQ(formats.size(), 1U);
  const QVariantMap attributes = fileAttributesOf(formats[0]);
  EXPECT_EQ(attributes.value(QStringLiteral("imageName")).toString(), QStringLiteral("5.png"));
  EXPECT_EQ(attributes.value(QStringLiteral("NSFileType")).toString(), QStringLiteral("png"));
  EXPECT_EQ(attributes.value(QStringLiteral("NSFilePosixPermissions")).toString(),
            QStringLiteral("NSFilePosixPermissions"));
  // Listed faces are 25 wide; a face missing from the table is 30 by 30.
  EXPECT_EQ(formats[0].width(), 25);
  // The bundled picture of face 5, nothing fetched.
  EXPECT_EQ(pictureOf(*view->document(), formats[0]), QtImageDecoder::readFile(QStringLiteral(QV_UI_ART_DIR "/app/5.png")));
  EXPECT_TRUE(server.RequestsTo("/zell/EmotionsImage/5.gif").empty());

  // The letters are in the view's own colour and font.
  QTextCursor cursor(view->document());
  // Position 0 is before the leading newline, 1 starts the second line and 2 follows 'a', so the
  // format read here is that of the letter 'a'.
  cursor.setPosition(2);
  EXPECT_EQ(cursor.charFormat().foreground().color(), view->palette().color(QPalette::Text));
  EXPECT_EQ(cursor.charFormat().font().family(), view->font().family());
  testing::saveScreenshot(view, QStringLiteral("control-text-view"));
}

TEST_F(QMControlTextViewTest, AFaceTheTableLacksShowsAt30FromItsEmotionAddress) {
  // Routed before addMutString so that the view's fetch of the unlisted face finds the picture.
  server.Route("/zell/EmotionsImage/99.gif", testbed::WebReply::Ok(pngOf(Qt::magenta)));
  view->addMutString("看\x02", std::string("1:,,,|1:99.gif"));
  const std::vector<QTextImageFormat> formats = faceFormats(*view->document());
  ASSERT_EQ(formats.size(), 1U);
  EXPECT_EQ(formats[0].width(), 30);
  EXPECT_EQ(formats[0].height(), 30);
  EXPECT_EQ(fileAttributesOf(formats[0]).value(QStringLiteral("imageName")).toString(), QStringLiteral("99.gif"));
  // The picture arrives later, so the document's resource is polled until pixel (3, 3) turns
  // magenta.
  ASSERT_TRUE(testing::waitFor(
      [&] { return pictureOf(*view->document(), formats[0]).pixelColor(3, 3) == QColor(Qt::magenta); }, kWaitMs));
  // And that is what is drawn.
  ASSERT_TRUE(testing::waitFor(
      [&] {
        // The whole viewport is grabbed and scanned for any magenta pixel, which shows the fetched
        // picture is painted and not merely stored.
        const QImage shown = view->viewport()->grab().toImage();
        for (int y = 0; y < shown.height(); ++y) {
          for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixelColor(x, y) == QColor(Qt::magenta)) return true;
          }
        }
        return false;
      },
      kWaitMs));
  // Neither the polling nor the painting causes a second fetch.
  EXPECT_EQ(server.RequestsTo("/zell/EmotionsImage/99.gif").size(), 1U);
}

TEST_F(QMControlTextViewTest, PastesFromElsewhereArePlainTextAndFacesCopiedHereStayFaces) {
  // One text then one face, so inputText() reads "hi" followed by one face.
  view->addTextAttachment(QStringLiteral("hi"), Qt::black, std::nullopt);
  view->addImageAttachment(faceAttachment(faces, "12.gif", "png", {25, 25}));
  view->setFocus();

  // Within the view: the face comes along.
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  // Select all, copy, jump to the end, paste: the content is doubled, text and face alike, giving
  // two entries of 12.gif.
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(view->inputText().text, std::string("hi") + kObject + "hi" + kObject);
  EXPECT_EQ(view->inputText().attachments, (std::vector<std::optional<std::string>>{"12.gif", "12.gif"}));

  // From elsewhere: markup, pictures and object characters stay out.
  auto* outside = new QMimeData;
  outside->setHtml(QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">"));
  outside->setText(QStringLiteral("x\uFFFCy"));
  QApplication::clipboard()->setMimeData(outside);
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  // Of "x", the object character and "y" only "xy" arrives, and the face count stays at the two
  // copied earlier.
  EXPECT_EQ(view->inputText().text, std::string("hi") + kObject + "hi" + kObject + "xy");
  EXPECT_EQ(faceFormats(*view->document()).size(), 2U);
}

}  // namespace
}  // namespace qv::ui
