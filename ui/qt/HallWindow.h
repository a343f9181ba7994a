#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/hall/QMHallWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/QtWindow.h"
#include "ui/qt/ShellWindows.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv::ui {

class QMViewUitily;
class QVImageView;

// A room row of the outline ("MyRoomListCell"): "idTextField",
// "nameTextField", "roomImageView", "onlineNumTextField" and "deleteButton",
// whose press hands the row's content to `onDelete`.
class QMRoomListCellView final : public QWidget {
  Q_OBJECT

 public:
  QMRoomListCellView(QMViewUitily& viewUitily, const RoomCellContent& content,
                     std::function<void(const RoomCellContent&)> onDelete, QWidget* parent = nullptr);
  const RoomCellContent& content() const { return mContent; }
  QPushButton* deleteButton() const { return mDeleteButton; }

 private:
  const RoomCellContent mContent;
  QPushButton* mDeleteButton = nullptr;
};

// An anchor row of the hall's table ("HallPopularAnthorCellView"):
// "imageView", "nameTextField", "heNumTextField".
class QMHallAnthorCellView final : public QWidget {
  Q_OBJECT

 public:
  QMHallAnthorCellView(QMViewUitily& viewUitily, const HallTableCellContent& content, QWidget* parent = nullptr);
};

// A theme row of the hall's table ("HallThemeCellView"): "imageView",
// "nameTextField", "onlineNumTextField" and "popUpButton", whose menu
// ("roomMenu") lists the theme's rooms within themeMenuRect. A click on the
// row marks it (gray) or unmarks it.
class QMHallThemeCellView final : public QWidget {
  Q_OBJECT

 public:
  QMHallThemeCellView(QMViewUitily& viewUitily, const HallTableCellContent& content, QMHallWindowController& hall,
                      QWidget* parent = nullptr);
  ~QMHallThemeCellView() override;
  bool isSelected() const { return mIsSelected; }
  QMenu* roomMenu() const { return mMenu; }
  QPushButton* popUpButton() const { return mPopUpButton; }
  // Where the room menu may show, in the toolkit's screen coordinates.
  QRect menuRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Menu;

  QMHallWindowController& mHall;
  const std::shared_ptr<QVRoomThemeItem> mTheme;
  QPushButton* mPopUpButton = nullptr;
  QMenu* mMenu = nullptr;
  std::unique_ptr<Menu> mMenuAdapter;
  bool mIsSelected = false;
};

// The hall window ("QMHallWindowController"). Its widgets carry the names
// of the window's outlets: the user header "userHeaderView" (HallHeaderView),
// "segmentControl",
// "searchRoomField", "progressIndicator", the outline "outLineView" in
// "myRoomListScrollView", the anchors table "tableView" in
// "roomListScrollView", "bottomView", and the panel "roomListPanel" with
// "roomListView". The search menu is "searchMenu". GUI thread only.
class HallWindow final : public QMainWindow, public IHallWindowView {
  Q_OBJECT

 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 640;

  HallWindow(QMViewUitily& viewUitily, const MenuCommands& commands);
  ~HallWindow() override;

  // Null detaches; the controller must outlive its attachment.
  void attach(QMHallWindowController* controller) { mController = controller; }

  QTreeWidget* outLineView() const { return mOutline; }
  QTableWidget* tableView() const { return mTable; }
  QLineEdit* searchRoomField() const { return mSearchField; }
  QMenu* searchMenu() const { return mSearchMenu; }
  QWidget* roomListPanel() const { return mRoomListPanel; }
  // The outline's row of the room with that id; null when not shown.
  QTreeWidgetItem* outlineRowOfRoom(std::int64_t roomID) const;
  QTreeWidgetItem* outlineRowTitled(const QString& header) const;
  bool spinnerRunning() const;

  // IHallWindowView.
  void setSpinnerRunning(bool running) override;
  void selectSegment(int segment) override;
  void showOutline() override;
  void showAnchorsTable() override;
  void reloadOutline() override;
  void reloadOutlineTheme(const std::shared_ptr<QVRoomThemeItem>& theme) override;
  void expandAllOutlineItems() override;
  void toggleOutlineGroup(const HallOutlineItem& group) override;
  void reloadAnchorsTable() override;
  void deselectAll() override;
  void showRoomListPanel() override;
  void closeRoomListPanel() override;
  std::string searchText() const override;
  void setSearchText(const std::string& text) override;
  void popUpSearchMenu(const std::string& title, const std::vector<SearchMenuItem>& items) override;
  void clearFirstResponder() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* buildHeader();
  // A top-level row of the outline with its children.
  void fillChildren(QTreeWidgetItem* row);
  QTreeWidgetItem* addRow(QTreeWidgetItem* parent, const HallOutlineItem& item);
  const HallOutlineItem* itemOf(QTreeWidgetItem* row) const;
  QTreeWidgetItem* topRowOf(const HallOutlineItem& item) const;
  static std::string keyOf(const HallOutlineItem& item);
  void outlineSelectionChanged();

  QMViewUitily& mViewUitily;
  QMHallWindowController* mController = nullptr;
  QTabBar* mSegments = nullptr;
  QLineEdit* mSearchField = nullptr;
  QProgressBar* mSpinner = nullptr;
  QStackedLayout* mLists = nullptr;
  QWidget* mOutlineScroll = nullptr;
  QWidget* mTableScroll = nullptr;
  QTreeWidget* mOutline = nullptr;
  QTableWidget* mTable = nullptr;
  QMenu* mSearchMenu = nullptr;
  QWidget* mRoomListPanel = nullptr;
  // What each outline row stands for.
  std::map<const QTreeWidgetItem*, HallOutlineItem> mItems;
  bool mSelecting = false;
  bool mShownOnce = false;
};

// The room window as the hall makes it, over the process's or a test's
// pieces.
struct HallRoomWindowSeams {
  std::function<std::unique_ptr<IHallRoomWindow>(std::function<void()> userClose,
                                                 std::function<void(const std::string&, std::int64_t)> enterRoom)>
      makeRoomWindow;
};

// The hall as the application delegate holds it: the window, its sheets,
// its logic and its account side (without `account.services`, none), made
// together and gone together.
class HallWindowController final : public IWindowController {
 public:
  HallWindowController(const MenuCommands& commands, BaseWindowServices services, QVSession& session,
                       IHallServices& hallServices, HallRoomWindowSeams seams, HallAccountSeams account = {});
  ~HallWindowController() override;

  IWindow* window() override { return &mAdapter; }
  HallWindow* widget() const { return mWindow.get(); }
  QMHallWindowController& controller() const { return *mController; }
  QtSheetWindow& sheets() { return mSheets; }
  // Null without account services.
  HallAccountViews* account() const { return mAccount.get(); }
  // The recharge window, as the room window asks for it; nothing without
  // account services.
  void showRechargeView() {
    if (mAccount) mAccount->showRechargeView();
  }

 private:
  std::unique_ptr<HallWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMHallWindowController> mController;
  std::unique_ptr<HallAccountViews> mAccount;
};

}  // namespace qv::ui
