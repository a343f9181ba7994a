#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/platform/NotificationCenter.h"
#include "ui/core/room/UserListController.h"
#include "ui/qt/QMEventViews.h"

class QLabel;
class QLineEdit;

class QProgressBar;
class QTabBar;

namespace qv::ui {

class QMViewUitily;
class QVImageView;

// Shows `window` in front, made key, rising from half strength.
void fadeInWindow(QWidget* window);

// The users of the user table, one row each.
class UserListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit UserListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void setUsers(UserItemList users);
  // The rows show their users anew.
  void reload();
  std::shared_ptr<QVUserItem> user(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // The display role is the user's name.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  UserItemList mUsers;
};

// Paints a row ("QVUserListCell"): photo, level, seller, name and id in
// their colour, power, muted or camera, login source; hidden users at half
// strength. Photos not yet cached are fetched and the table repainted when
// they come.
class UserListCellDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 40;

  UserListCellDelegate(QMViewUitily& viewUitily, UserListModel& model, QWidget* table);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPixmap photo(const UserRowLook& look) const;

  QMViewUitily& mViewUitily;
  UserListModel& mModel;
  QPointer<QWidget> mTable;
  // Downloads waited for, by address.
  mutable std::map<std::string, ObserverToken> mWaiting;
};

// The user-info panel ("userInfoPanel"): "photoImageView",
// "nameTextField", "idTextField", "ageTextField", "sexTextField",
// "areaTextField", "introTextField" (plain text) and
// "userInfoProgressIndicator".
class UserInfoPanel final : public QDialog {
  Q_OBJECT

 public:
  UserInfoPanel(QMViewUitily& viewUitily, QWidget* parent);
  void fill(const UserInfoFields& fields);
  void setProgress(bool running);
  void present();

 private:
  QVImageView* mPhoto = nullptr;
  QLabel* mName = nullptr;
  QLabel* mID = nullptr;
  QLabel* mAge = nullptr;
  QLabel* mSex = nullptr;
  QLabel* mArea = nullptr;
  QLabel* mIntro = nullptr;
  QProgressBar* mProgress = nullptr;
};

// The room window's user list over its widgets: the segments (labelled
// with their counts), the search field, the table (40-point rows, never
// selected), the user menu ("userMenu", its actions carrying their tag in
// the "tag" property) and the user-info panel. GUI thread only.
class RoomUserListView final : public QObject, public IUserListView, public QMBaseTableViewDelegate {
  Q_OBJECT

 public:
  // The widgets and `viewUitily` must outlive the view.
  RoomUserListView(QTabBar* segments, QLineEdit* search, QMBaseTableView* table, QMViewUitily& viewUitily,
                   QWidget* window);
  ~RoomUserListView() override;
  // Null detaches; the controller must outlive its attachment.
  void attach(QMUserListController* controller) { mController = controller; }

  UserListModel* model() const { return mModel; }
  UserInfoPanel* userInfoPanel() const { return mInfoPanel; }
  QMenu* userMenu() const { return mMenu; }

  // IUserListView.
  int selectedSegment() const override;
  std::string searchText() const override;
  void clearSearchText() override;
  void showUsers(const UserItemList& users) override;
  void reloadUsers() override;
  void setSegmentLabel(int segment, const std::string& label) override;
  void popUpUserMenu(const std::string& title, const std::vector<UserMenuItem>& items) override;
  void copyToPasteboard(const std::string& text) override;
  void fillUserInfoPanel(const UserInfoFields& fields) override;
  void setUserInfoProgress(bool running) override;
  void presentUserInfoPanel() override;

  // QMBaseTableViewDelegate.
  void mouseDownWithTableView(QMBaseTableView* table, int cellIndex) override;
  void rightMouseDownWithTableView(QMBaseTableView* table, int cellIndex, QPoint location) override;

 private:
  QTabBar* mSegments;
  QLineEdit* mSearch;
  // The window's widgets may go before this object, which is the window's too.
  QPointer<QMBaseTableView> mTable;
  QWidget* mWindow;
  UserListModel* mModel;
  UserInfoPanel* mInfoPanel;
  QPointer<QMenu> mMenu;
  QMUserListController* mController = nullptr;
  bool mClearing = false;
};

}  // namespace qv::ui
