#include "ui/qt/video/QVShowVideoView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "tests/ui/support/MicFixtures.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/video/QVSpinner.h"
#include "ui/qt/video/QVVideoGLView.h"
#include "ui/qt/video/QVVideoRasterView.h"
#include "ui/qt/video/VideoDrawingProbe.h"

namespace qv::ui {
namespace {

using testing::micWithSpeaker;
using testing::saveScreenshot;

constexpr int kWaitMs = 20'000;
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kMagenta(255, 0, 255);
const QColor kYellow(255, 255, 0);

// An RGB24 picture, first row first, coloured pixel by pixel.
std::vector<std::uint8_t> picture(int width, int height, const std::function<QColor(int x, int y)>& colour) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QColor c = colour(x, y);
      rgb.push_back(static_cast<std::uint8_t>(c.red()));
      rgb.push_back(static_cast<std::uint8_t>(c.green()));
      rgb.push_back(static_cast<std::uint8_t>(c.blue()));
    }
  }
  return rgb;
}

std::vector<std::uint8_t> plain(int width, int height, QColor colour) {
  return picture(width, height, [&](int, int) { return colour; });
}

// The pixel at (x, y) of `image` (top-left origin) is `expected`, within
// what linear filtering leaves away from colour edges.
::testing::AssertionResult pixelIs(const QImage& image, int x, int y, QColor expected) {
  const QColor got = image.pixelColor(x, y);
  const int tolerance = 12;
  if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
      std::abs(got.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of " << image.width() << "x"
                                       << image.height() << " is " << got.name().toStdString() << ", not "
                                       << expected.name().toStdString();
}

// Delivers pictures from a thread of its own, as the engine's video thread
// does.
void deliverOnAThread(const std::function<void()>& delivery) {
  std::thread engine(delivery);
  engine.join();
}

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints() const { return mPaints; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++mPaints;
    return false;
  }

 private:
  int mPaints = 0;
};

const char* drawingName(VideoDrawing drawing) { return drawing == VideoDrawing::raster ? "raster" : "openGL"; }

class QVShowVideoViewTest : public ::testing::Test {
 protected:
  // A window of one view, set up for a mic with a speaker and waiting.
  // With no `drawing`, the view draws the process's way.
  QVShowVideoView* openView(QSize size, std::optional<VideoDrawing> drawing, std::int64_t speakerID = 10001) {
    auto* view = drawing ? new QVShowVideoView(loop, [this] { return switches; }, *drawing, &window)
                         : new QVShowVideoView(loop, [this] { return switches; }, &window);
    view->setObjectName(QStringLiteral("showVideoView%1").arg(window.findChildren<QVShowVideoView*>().size()));
    view->setFixedSize(size);
    window.layout()->addWidget(view);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitMs));
    view->reInitDrawValuesWithMicInfoItem(micWithSpeaker(speakerID));
    view->updateShowVideoType();
    return view;
  }
  static bool showing(QVShowVideoView* view) {
    return view->showVideoType() == ShowVideoType::picture && view->openGlView()->isVisible();
  }
  // The picture widget's own rendering, read back.
  static QImage grabPicture(QVShowVideoView* view) { return view->grabPicture(); }

  // Until everything queued on the client's main loop has run.
  void settle() {
    ASSERT_TRUE(testing::waitFor([&] { return !loop.runScheduled(); }, kWaitMs));
  }
  // Until the repaints asked for so far have been made.
  static void drainPaints() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  void SetUp() override {
    window.setObjectName(QStringLiteral("videoTestWindow"));
    new QHBoxLayout(&window);
  }

  QtMainLoop loop;
  VideoSwitches switches;
  QWidget window;
};

// The drawing tests run for both ways of drawing: the painter where there is
// no hardware OpenGL, OpenGL where there is (a software OpenGL stands in).
class QVShowVideoViewDrawingTest : public QVShowVideoViewTest, public ::testing::WithParamInterface<VideoDrawing> {
 protected:
  QVShowVideoView* openView(QSize size, std::int64_t speakerID = 10001) {
    return QVShowVideoViewTest::openView(size, GetParam(), speakerID);
  }
};

INSTANTIATE_TEST_SUITE_P(Drawings, QVShowVideoViewDrawingTest,
                         ::testing::Values(VideoDrawing::raster, VideoDrawing::openGL),
                         [](const auto& info) { return std::string(drawingName(info.param)); });

TEST_P(QVShowVideoViewDrawingTest, APictureFromAnEngineThreadIsDrawnWithItsFirstRowAtTheBottom) {
  QVShowVideoView* view = openView(QSize(176, 144));
  ASSERT_TRUE(testing::waitFor([&] { return view->progressIndicator()->isAnimating(); }, kWaitMs));
  EXPECT_EQ(view->showVideoType(), ShowVideoType::waiting);
  EXPECT_FALSE(view->openGlView()->isVisible());
  EXPECT_TRUE(view->progressIndicator()->isVisible());
  saveScreenshot(&window, QStringLiteral("video-waiting-%1").arg(drawingName(GetParam())));

  // Red in the first 72 rows, blue in the last 72.
  const auto frame = picture(176, 144, [](int, int y) { return y < 72 ? kRed : kBlue; });
  deliverOnAThread([&] { view->setImageBuffer(frame, 144, 176); });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view); }, kWaitMs));
  EXPECT_FALSE(view->progressIndicator()->isAnimating());
  const QImage grab = grabPicture(view);
  ASSERT_EQ(grab.size(), QSize(176, 144) * view->devicePixelRatioF());
  const int w = grab.width();
  const int h = grab.height();
  for (int x : {2, w / 2, w - 3}) {
    EXPECT_TRUE(pixelIs(grab, x, h - 3, kRed));
    EXPECT_TRUE(pixelIs(grab, x, h * 3 / 4, kRed));
    EXPECT_TRUE(pixelIs(grab, x, h / 4, kBlue));
    EXPECT_TRUE(pixelIs(grab, x, 2, kBlue));
  }
  saveScreenshot(&window, QStringLiteral("video-first-row-at-bottom-%1").arg(drawingName(GetParam())));
}

TEST_P(QVShowVideoViewDrawingTest, AnOddWidthShowsNoShearAndANewSizeIsDrawnWhole) {
  // Twice the picture's size, so every picture pixel covers four.
  QVShowVideoView* view = openView(QSize(322, 240));
  // 161 pixels make rows of 483 bytes, no multiple of four: green on the
  // left, magenta on the right, in every row.
  const auto odd = picture(161, 120, [](int x, int) { return x < 80 ? kGreen : kMagenta; });
  deliverOnAThread([&] { view->setImageBuffer(odd, 120, 161); });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view); }, kWaitMs));
  QImage grab = grabPicture(view);
  const int w = grab.width();
  const int h = grab.height();
  for (int y : {2, h / 4, h / 2, h * 3 / 4, h - 3}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(pixelIs(grab, 2, y, kGreen));
    EXPECT_TRUE(pixelIs(grab, w * 2 / 5, y, kGreen));
    EXPECT_TRUE(pixelIs(grab, w * 3 / 5, y, kMagenta));
    EXPECT_TRUE(pixelIs(grab, w - 3, y, kMagenta));
  }
  saveScreenshot(&window, QStringLiteral("video-odd-width-%1").arg(drawingName(GetParam())));

  // A larger picture replaces all of the smaller one.
  const auto large = plain(352, 288, kYellow);
  deliverOnAThread([&] { view->setImageBuffer(large, 288, 352); });
  ASSERT_TRUE(testing::waitFor([&] { return grabPicture(view).pixelColor(w / 2, h / 2) == kYellow; }, kWaitMs));
  grab = grabPicture(view);
  for (int x : {2, w / 2, w - 3}) {
    for (int y : {2, h / 2, h - 3}) EXPECT_TRUE(pixelIs(grab, x, y, kYellow));
  }
}

TEST_P(QVShowVideoViewDrawingTest, TypesTwoAndFourHideThePictureAndHostileSizesAreDropped) {
  QVShowVideoView* view = openView(QSize(176, 144));
  const auto frame = plain(176, 144, kGreen);
  struct Case {
    const char* what;
    bool receiveVideo;
    std::int64_t speaker;
    ShowVideoType type;
  };
  const Case cases[] = {
      {"video not received", false, 10001, ShowVideoType::notReceived},
      {"nobody on the mic", true, 0, ShowVideoType::noSpeaker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    switches.receiveVideo = c.receiveVideo;
    view->setMicInfoItem(micWithSpeaker(c.speaker));
    view->updateShowVideoType();
    // A picture still arrives after the type was set.
    deliverOnAThread([&] { view->setImageBuffer(frame, 144, 176); });
    settle();
    EXPECT_EQ(view->showVideoType(), c.type);
    EXPECT_FALSE(view->openGlView()->isVisible());
    EXPECT_FALSE(view->progressIndicator()->isAnimating());
  }
  saveScreenshot(&window, QStringLiteral("video-hidden-%1").arg(drawingName(GetParam())));

  // Watched again: hostile sizes from the engine's side are dropped, the
  // next good picture shows.
  switches.receiveVideo = true;
  view->setMicInfoItem(micWithSpeaker(10001));
  view->updateShowVideoType();
  const auto blue = plain(176, 144, kBlue);
  deliverOnAThread([&] {
    view->setImageBuffer(frame, 0, 176);
    view->setImageBuffer(frame, -144, -176);
    view->setImageBuffer(frame, 145, 176);
    view->setImageBuffer(frame, 144, 100000);
    view->setImageBuffer(blue, 144, 176);
  });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view); }, kWaitMs));
  const QImage grab = grabPicture(view);
  EXPECT_TRUE(pixelIs(grab, grab.width() / 2, grab.height() / 2, kBlue));
}

TEST_F(QVShowVideoViewTest, ViewsInSeveralContextsEachDrawTheirOwnPicture) {
  QVShowVideoView* first = openView(QSize(120, 90), VideoDrawing::openGL);
  QVShowVideoView* second = openView(QSize(120, 90), VideoDrawing::openGL);
  // The third in a window of its own.
  QWidget other;
  auto* third = new QVShowVideoView(loop, [this] { return switches; }, VideoDrawing::openGL, &other);
  third->setFixedSize(120, 90);
  other.resize(120, 90);
  other.move(400, 0);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kWaitMs));
  third->reInitDrawValuesWithMicInfoItem(micWithSpeaker(10003));
  third->updateShowVideoType();

  const auto red = plain(176, 144, kRed);
  const auto green = plain(176, 144, kGreen);
  const auto blue = plain(176, 144, kBlue);
  // Pictures keep coming, as from a speaker: a view with none for two
  // seconds goes back to waiting, and on a loaded machine the third window's
  // context can take that long.
  ASSERT_TRUE(testing::waitFor(
      [&] {
        deliverOnAThread([&] {
          first->setImageBuffer(red, 144, 176);
          second->setImageBuffer(green, 144, 176);
          third->setImageBuffer(blue, 144, 176);
        });
        return showing(first) && showing(second) && showing(third);
      },
      kWaitMs));
  // Drawn one after the other, each in its own context.
  const QImage grabs[] = {grabPicture(first), grabPicture(second), grabPicture(third)};
  const QColor colours[] = {kRed, kGreen, kBlue};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(pixelIs(grabs[i], grabs[i].width() / 2, grabs[i].height() / 2, colours[i]));
  }
  EXPECT_NE(qobject_cast<QVVideoGLView*>(first->openGlView())->textureName(), 0u);
  EXPECT_NE(qobject_cast<QVVideoGLView*>(third->openGlView())->textureName(), 0u);
  saveScreenshot(&window, QStringLiteral("video-two-views"));
}

// Pictures keep coming on a thread while the mic list sets the view up again
// and again, and while the view closes and goes. Meant for AddressSanitizer.
TEST_P(QVShowVideoViewDrawingTest, PicturesOnAThreadWhileTheViewIsSetUpAgainAndCloses) {
  QVShowVideoView* view = openView(QSize(176, 144));
  std::shared_ptr<QVVideoFrameSlot> slot = view->frameSlot();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread engine([&] {
    const auto small = plain(176, 144, kRed);
    const auto odd = plain(161, 120, kGreen);
    int last = 200;
    for (int i = 0; !stop.load() || last-- > 0; ++i) {
      if (i % 2 == 0) {
        slot->put(small, 176, 144);
      } else {
        slot->put(odd, 161, 120);
      }
      sent.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    view->reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001 + round));
    view->updateShowVideoType();
    ASSERT_TRUE(testing::waitFor([&] { return showing(view); }, kWaitMs));
    const int target = sent.load() + 20;
    ASSERT_TRUE(testing::waitFor([&] { return sent.load() >= target; }, kWaitMs));
    if (round % 5 == 0) view->clearImageBuffer();
  }
  window.close();
  QCoreApplication::processEvents();
  delete view;
  stop.store(true);
  engine.join();
  QCoreApplication::processEvents();
}

TEST_P(QVShowVideoViewDrawingTest, OnlyAChangedFrameRepaintsThePicture) {
  auto* beside = new QLabel(QStringLiteral("0"), &window);
  window.layout()->addWidget(beside);
  QVShowVideoView* view = openView(QSize(176, 144));
  PaintCounter counter(view->openGlView());
  const auto red = plain(176, 144, kRed);
  deliverOnAThread([&] { view->setImageBuffer(red, 144, 176); });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view) && counter.paints() > 0; }, kWaitMs));

  // Freed: the next arrival (kept nowhere) draws the view black once.
  view->clearImageBuffer();
  int painted = counter.paints();
  deliverOnAThread([&] { view->setImageBuffer(red, 144, 176); });
  ASSERT_TRUE(testing::waitFor([&] { return counter.paints() > painted; }, kWaitMs));
  settle();
  drainPaints();
  painted = counter.paints();

  // Arrivals that change nothing, a dropped picture and the rest of the
  // window repainting: the picture is not drawn again.
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    deliverOnAThread([&] {
      view->setImageBuffer(red, 144, 176);
      view->setImageBuffer(red, 0, 176);
    });
    beside->setText(QString::number(i));
    settle();
    drainPaints();
    EXPECT_EQ(counter.paints(), painted);
  }
  EXPECT_TRUE(view->openGlView()->isVisible());

  // Set up again: the next picture is drawn.
  view->reInitDrawValuesWithMicInfoItem(micWithSpeaker(10001));
  view->updateShowVideoType();
  const auto blue = plain(176, 144, kBlue);
  deliverOnAThread([&] { view->setImageBuffer(blue, 144, 176); });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view) && counter.paints() > painted; }, kWaitMs));
  const QImage grab = grabPicture(view);
  EXPECT_TRUE(pixelIs(grab, grab.width() / 2, grab.height() / 2, kBlue));
}

TEST_F(QVShowVideoViewTest, WithOpenGLTheTextureGetsStoragePerSizeAndIsUpdatedInPlace) {
  QVShowVideoView* view = openView(QSize(176, 144), VideoDrawing::openGL);
  auto* gl = qobject_cast<QVVideoGLView*>(view->openGlView());
  ASSERT_NE(gl, nullptr);
  struct Step {
    QColor colour;
    int width;
    int height;
    int allocations;
    int updates;
  };
  const Step steps[] = {
      {kRed, 176, 144, 1, 0},     {kGreen, 176, 144, 1, 1},   {kBlue, 176, 144, 1, 2},
      {kYellow, 352, 288, 2, 2},  {kMagenta, 352, 288, 2, 3}, {kRed, 161, 120, 3, 3},
  };
  unsigned texture = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.colour.name().toStdString() + " " + std::to_string(step.width));
    const auto frame = plain(step.width, step.height, step.colour);
    deliverOnAThread([&] { view->setImageBuffer(frame, step.height, step.width); });
    ASSERT_TRUE(testing::waitFor(
        [&] {
          if (!showing(view)) return false;
          const QImage grab = grabPicture(view);
          return static_cast<bool>(pixelIs(grab, grab.width() / 2, grab.height() / 2, step.colour));
        },
        kWaitMs));
    EXPECT_EQ(gl->textureAllocations(), step.allocations);
    EXPECT_EQ(gl->textureUpdates(), step.updates);
    if (texture == 0) texture = gl->textureName();
    EXPECT_EQ(gl->textureName(), texture);
  }
  EXPECT_NE(texture, 0u);
}

// The renderer of an OpenGL context on this display; empty when none can be
// made.
std::string displayGlRenderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  context.doneCurrent();
  return renderer;
}

TEST_F(QVShowVideoViewTest, WithoutHardwareOpenGLThePainterDrawsAndNoGlWidgetIsMade) {
  const std::string renderer = displayGlRenderer();
  if (!renderer.empty() && !isSoftwareGlRenderer(renderer)) {
    GTEST_SKIP() << "this display has hardware OpenGL (" << renderer << ")";
  }
  EXPECT_EQ(processVideoDrawing(), VideoDrawing::raster);
  // The web views' host draws without OpenGL too (the test's main chose it).
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));

  QVShowVideoView* view = openView(QSize(176, 144), std::nullopt);
  EXPECT_EQ(view->drawing(), VideoDrawing::raster);
  EXPECT_NE(qobject_cast<QVVideoRasterView*>(view->openGlView()), nullptr);
  const auto frame = picture(176, 144, [](int, int y) { return y < 72 ? kRed : kBlue; });
  deliverOnAThread([&] { view->setImageBuffer(frame, 144, 176); });
  ASSERT_TRUE(testing::waitFor([&] { return showing(view); }, kWaitMs));
  EXPECT_TRUE(window.findChildren<QOpenGLWidget*>().isEmpty());
  // The whole window as the screen shows it, first row at the bottom.
  const QImage shown = window.grab().toImage();
  const QPoint origin = view->mapTo(&window, QPoint(0, 0)) * window.devicePixelRatioF();
  const int h = view->height() * window.devicePixelRatioF();
  EXPECT_TRUE(pixelIs(shown, origin.x() + 10, origin.y() + h - 3, kRed));
  EXPECT_TRUE(pixelIs(shown, origin.x() + 10, origin.y() + 2, kBlue));
}

}  // namespace
}  // namespace qv::ui
