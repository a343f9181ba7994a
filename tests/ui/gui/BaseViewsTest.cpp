// The small shared widgets, driven with real clicks, keys and pointer moves.

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ui/qt/QMBaseViews.h"
#include "ui/qt/QMEventViews.h"
#include "ui/qt/QMHanZiFormatter.h"

namespace qv::ui {
namespace {

using testing::saveScreenshot;
using Trace = std::vector<std::string>;

// Upper bound, in milliseconds, for each wait on window activation and for each wait on the trace
// reaching a given length; qWaitForWindowActive returns as soon as the window is active.
constexpr int kWaitMs = 20'000;

// Formats a point as "(x,y)" with no spaces. For example, QPoint(10, 12) gives "(10,12)", the
// literal the handle's right click is expected to record.
std::string pointText(QPoint point) {
  return std::string("(").append(std::to_string(point.x())).append(",").append(std::to_string(point.y())).append(")");
}

// Types `text` into `widget` one character at a time, as a keyboard (or an
// input method committing Chinese characters) delivers it.
void typeText(QWidget* widget, const QString& text) {
  // Each character goes out as its own key click with Key_unknown and the character as its text.
  // The widget therefore inserts the text one character at a time, and a validator judges every
  // insertion separately.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Every delegate of the shared views, writing what it hears into one trace.
class RecordingDelegate final : public QMHandleEventsViewDelegate,
                                public QMBaseTableViewDelegate,
                                public QMBaseButtonDelegate,
                                public QMCollectionViewItemSelectedProtocol {
 public:
  // Each override appends one entry to the trace in arrival order, so a test compares the whole
  // sequence of callbacks, including callbacks that must not happen.
  void handleEventsViewTouchDown(QMHandleEventsView*) override { trace.push_back("touchDown"); }
  void handleEventsViewRigthTouchDown(QMHandleEventsView*, QPoint location) override {
    trace.push_back("rightTouchDown " + pointText(location));
  }
  void mouseDownWithTableView(QMBaseTableView*, int cellIndex) override {
    trace.push_back("mouseDown " + std::to_string(cellIndex));
  }
  void rightMouseDownWithTableView(QMBaseTableView*, int cellIndex, QPoint location) override {
    // Records the row index and the point as delivered. A right click at x 7 on row 2 gives
    // "rightMouseDown 2 (7,y)".
    trace.push_back("rightMouseDown " + std::to_string(cellIndex) + " " + pointText(location));
  }
  void baseButtonMouseEntered(QMBaseButton*) override { trace.push_back("entered"); }
  void baseButtonMouseExited(QMBaseButton*) override { trace.push_back("exited"); }
  void collectionView(QMCollectionView*, int itemSelectedIndex) override {
    trace.push_back("item " + std::to_string(itemSelectedIndex));
  }

  // Shared by every override; tests clear it between phases so each phase starts from an empty
  // sequence.
  Trace trace;
};

// A parent that notes the clicks that reach it.
class ClickCatcher final : public QWidget {
 public:
  // Counts presses that propagate up to this widget; a child that accepts its press keeps the
  // count at zero.
  int clicks = 0;

 protected:
  // Only presses are counted, so releases and double clicks add nothing.
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

class BaseViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setObjectName(QStringLiteral("baseViewsWindow"));
    // The tests that place widgets by geometry rely on this size; for example, the hover
    // background fills 0,0,420,360 exactly.
    window.resize(420, 360);
  }
  void showWindow() {
    window.show();
    window.activateWindow();
    // On a time-out this fatal assertion returns from this helper only; the calling test keeps
    // running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
  }
  QStandardItemModel* rows(int count) {
    // The window owns the model, which has one column; rows(3) holds "row 0", "row 1" and "row 2".
    auto* model = new QStandardItemModel(count, 1, &window);
    for (int i = 0; i < count; ++i) model->setItem(i, new QStandardItem(QStringLiteral("row %1").arg(i)));
    return model;
  }

  QWidget window;
  RecordingDelegate delegate;
};

TEST_F(BaseViewsTest, ColouredViewsAndTheDividerFillWithTheirColours) {
  auto* layout = new QVBoxLayout(&window);
  auto* grey = new QMBaseView;
  auto* white = new QMWhiteBaseVIew;
  auto* recoloured = new QMWhiteBaseVIew;
  auto* cleared = new QMWhiteBaseVIew;
  auto* split = new QMBaseSplitView(Qt::Horizontal);
  split->addWidget(new QMBaseView);
  split->addWidget(new QMBaseView);
  split->setHandleWidth(6);
  // Each pointer is cast to QWidget* so the braced list has a single element type.
  for (QWidget* view : {static_cast<QWidget*>(grey), static_cast<QWidget*>(white), static_cast<QWidget*>(recoloured),
                        static_cast<QWidget*>(cleared), static_cast<QWidget*>(split)}) {
    layout->addWidget(view);
  }
  recoloured->changeColor(QColor(200, 30, 40));
  // The colour is set first so that the next line checks clearing a colour that was set, not just
  // the default.
  cleared->changeColor(QColor(200, 30, 40));
  cleared->changeColor(QColor());  // none: white again
  showWindow();
  saveScreenshot(&window, QStringLiteral("base-views"));

  struct Case {
    const char* what;
    QWidget* view;
    QColor colour;
  };
  // Expected centre pixel for each view. The divider is handle(1), the one between the two panes,
  // because a QSplitter never shows handle 0.
  const Case cases[] = {
      {"the grey base view", grey, QColor(232, 235, 240)},
      {"a white view", white, Qt::white},
      {"a recoloured view", recoloured, QColor(200, 30, 40)},
      {"a view whose colour was cleared", cleared, Qt::white},
      {"the divider", split->handle(1), QColor(170, 170, 170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // grab renders the widget on its own; sampling the centre keeps the check away from edges and
    // borders.
    const QImage image = c.view->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.colour);
  }
}

TEST_F(BaseViewsTest, ClicksReachTheDelegateWithTheirRowOrPoint) {
  auto* layout = new QVBoxLayout(&window);
  auto* table = new QMBaseTableView;
  table->setModel(rows(3));
  table->setMouseDelegate(&delegate);
  auto* handle = new QMHandleEventsView;
  handle->setDelegate(&delegate);
  handle->setFixedHeight(60);
  layout->addWidget(table);
  layout->addWidget(handle);
  showWindow();
  QWidget* rowsArea = table->viewport();
  // The last row's rectangle in viewport coordinates, used to aim clicks just below the rows.
  const QRect last = table->visualRect(table->model()->index(2, 0));
  // The two clicks below the rows land 10 pixels under the last row, so at least that much empty
  // viewport must remain.
  ASSERT_LT(last.bottom() + 20, rowsArea->height()) << "the table leaves no room below its rows";

  // A left click on row 1 is expected to yield "mouseDown 1".
  QTest::mouseClick(rowsArea, Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
  // A click on empty space below the rows hits no row; the expected trace shows that it reports
  // nothing.
  QTest::mouseClick(rowsArea, Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 10));
  // A right click on the same empty spot also reports nothing.
  QTest::mouseClick(rowsArea, Qt::RightButton, {}, QPoint(last.center().x(), last.bottom() + 10));
  // x is 7, near the left edge of row 2; the delegate receives the point in viewport coordinates,
  // exactly as sent.
  const QPoint onLast(7, last.center().y());
  QTest::mouseClick(rowsArea, Qt::RightButton, {}, onLast);
  // The handle's left click records only "touchDown", without its point.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(5, 6));
  QTest::mouseClick(handle, Qt::RightButton, {}, QPoint(10, 12));
  // Four entries are expected: the two clicks on empty space add none.
  EXPECT_EQ(delegate.trace, (Trace{"mouseDown 1", "rightMouseDown 2 " + pointText(onLast), "touchDown",
                                   "rightTouchDown (10,12)"}));
  // The table's own handling came first: the clicked row is selected.
  EXPECT_EQ(table->currentIndex().row(), 2);

  // Without delegates clicks go nowhere.
  delegate.trace.clear();
  // With the delegates set to nullptr, the same kinds of clicks must reach nothing.
  table->setMouseDelegate(nullptr);
  handle->setDelegate(nullptr);
  QTest::mouseClick(rowsArea, Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
  QTest::mouseClick(handle, Qt::RightButton, {}, QPoint(10, 12));
  EXPECT_TRUE(delegate.trace.empty());
}

TEST_F(BaseViewsTest, SwallowingViewsKeepClicksAndNeverTakeTheKeyboard) {
  // The catcher is the parent of both views through the inner layout, so any press they leave
  // unaccepted would raise its count.
  auto* catcher = new ClickCatcher;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(catcher);
  auto* inner = new QVBoxLayout(catcher);
  auto* scroll = new QMMouseEventsScrollView;
  auto* rooms = new QMRoomListOutLineView;
  auto* model = new QStandardItemModel(&window);
  auto* theme = new QStandardItem(QStringLiteral("theme"));
  theme->appendRow(new QStandardItem(QStringLiteral("room 1")));
  theme->appendRow(new QStandardItem(QStringLiteral("room 2")));
  model->appendRow(theme);
  rooms->setModel(model);
  inner->addWidget(scroll);
  inner->addWidget(rooms);
  showWindow();

  // A press on the scroll view's viewport must stop there and never reach the catcher.
  QTest::mouseClick(scroll->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(catcher->clicks, 0);
  EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);

  // The theme is the only top-level item, with two children, and it starts collapsed.
  const QModelIndex themeIndex = model->index(0, 0);
  const QRect row = rooms->visualRect(themeIndex);
  // On the row, on its expander, and twice in a row.
  QTest::mouseClick(rooms->viewport(), Qt::LeftButton, {}, row.center());
  // Aims half an indentation to the left of the row's rectangle, inside the branch area where a
  // tree draws the expander for a top-level item.
  QTest::mouseClick(rooms->viewport(), Qt::LeftButton, {}, QPoint(row.left() - rooms->indentation() / 2, row.center().y()));
  // In a plain tree view a double click would expand the item.
  QTest::mouseDClick(rooms->viewport(), Qt::LeftButton, {}, row.center());
  // A double click ends with the button let go (QTest leaves it held).
  QTest::mouseRelease(rooms->viewport(), Qt::LeftButton, {}, row.center());
  // After a click on the row, a click on the expander and a double click, the item is still
  // collapsed, unselected and unfocused.
  EXPECT_FALSE(rooms->isExpanded(themeIndex));
  EXPECT_FALSE(rooms->selectionModel()->hasSelection());
  EXPECT_FALSE(rooms->hasFocus());
  EXPECT_EQ(rooms->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(catcher->clicks, 0);
}

TEST_F(BaseViewsTest, TheHoverButtonDrawsNothingButTellsEntryAndExitAndTakesClicks) {
  // A green background is created before the button, so it lies beneath it; if the button draws
  // nothing, green shows through at its centre.
  auto* background = new QMWhiteBaseVIew(&window);
  background->setGeometry(0, 0, 420, 360);
  background->changeColor(QColor(30, 160, 60));
  auto* button = new QMBaseButton(&window);
  // The button spans x 100–180 and y 100–140, so its centre is (140,120).
  button->setGeometry(100, 100, 80, 40);
  button->setDelegate(&delegate);
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  showWindow();

  // Pointer moves through the window system's event path.
  QWindow* handle = window.windowHandle();
  // Starting at (20,20), outside the button, makes the next move a fresh entry.
  QTest::mouseMove(handle, QPoint(20, 20));
  QTest::mouseMove(handle, button->geometry().center());
  // Enter events arrive through the window system, so the test polls for them instead of checking
  // at once.
  ASSERT_TRUE(testing::waitFor([&] { return delegate.trace.size() == 1; }, kWaitMs));
  QTest::mouseMove(handle, QPoint(300, 300));
  ASSERT_TRUE(testing::waitFor([&] { return delegate.trace.size() == 2; }, kWaitMs));
  EXPECT_EQ(delegate.trace, (Trace{"entered", "exited"}));

  // While another window has the keyboard, hovering tells nothing.
  QWidget other;
  // A second top-level window takes activation away from the test window.
  other.setGeometry(600, 500, 100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
  // These moves happen while the window is inactive; the exact three-entry trace below proves they
  // added nothing.
  QTest::mouseMove(handle, button->geometry().center());
  QTest::mouseMove(handle, QPoint(300, 300));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
  // Once the window is active again, moving onto the button gives the third entry.
  QTest::mouseMove(handle, button->geometry().center());
  ASSERT_TRUE(testing::waitFor([&] { return delegate.trace.size() == 3; }, kWaitMs));
  EXPECT_EQ(delegate.trace, (Trace{"entered", "exited", "entered"}));

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  const QImage image = window.grab().toImage();
  // The centre pixel is still the background's green, so the button paints nothing over it.
  EXPECT_EQ(image.pixelColor(button->geometry().center()), QColor(30, 160, 60));
}

TEST_F(BaseViewsTest, TheHanZiFieldRefusesTypedCharactersOutsideItsRule) {
  auto* field = new QLineEdit(&window);
  // The validator is parented to the field and is deleted with it.
  field->setValidator(new QMHanZiFormatter(field));
  field->setGeometry(10, 10, 300, 30);
  showWindow();
  field->setFocus();

  // Eight characters: two Han characters, three letters and three digits, all accepted.
  typeText(field, QStringLiteral("中文abc123"));
  EXPECT_EQ(field->text(), QStringLiteral("中文abc123"));
  // A space, a punctuation mark and an accented Latin letter are each refused, leaving the text
  // unchanged.
  for (const QString& refused : {QStringLiteral(" "), QStringLiteral("!"), QStringLiteral("é")}) {
    typeText(field, refused);
    EXPECT_EQ(field->text(), QStringLiteral("中文abc123")) << refused.toStdString();
  }
  // Up to twenty characters; a 21st is refused.
  typeText(field, QStringLiteral("四五六七八九十一二三四五"));
  // 8 + 12 typed characters make exactly 20.
  EXPECT_EQ(field->text().size(), 20);
  // An x would be the 21st character.
  QTest::keyClick(field, 'x');
  EXPECT_EQ(field->text().size(), 20);
  // Emptying it is allowed.
  field->selectAll();
  // With all text selected, one backspace empties the field in a single edit, and the validator
  // accepts the empty text.
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(BaseViewsTest, TheGridTellsWhichItemAClickSelected) {
  auto* grid = new QMCollectionView(&window);
  grid->setGeometry(0, 0, 420, 360);
  // Each item gets an 80 by 60 cell.
  grid->setGridSize(QSize(80, 60));
  grid->setModel(rows(6));
  grid->setSelectedDelegate(&delegate);
  showWindow();

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(4, 0)).center());
  // The bottom-right corner lies clear of the six items; the expected trace shows that this click
  // reports nothing.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(400, 340));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
  // Only the two clicks on items are recorded, in click order.
  EXPECT_EQ(delegate.trace, (Trace{"item 4", "item 1"}));
  saveScreenshot(&window, QStringLiteral("base-grid"));
}

}  // namespace
}  // namespace qv::ui
