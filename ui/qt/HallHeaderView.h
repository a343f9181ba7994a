#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/QMHallAccountController.h"
#include "ui/qt/QtWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::ui {

class QMHallWindowController;
class QVImageView;

// The hall's user header ("userHeaderView"): the photo "photoImageView",
// the level icon "vipImageView", the name "userNameTextField" beside it and
// the mood "userMoodTextField". The children are placed by hand, because
// the name moves onto the icon's place when there is no icon. GUI thread
// only.
class HallHeaderView final : public QWidget, public IHallHeaderView {
  Q_OBJECT

 public:
  static constexpr int kHeight = 64;
  static constexpr int kLevelIconX = 57;

  explicit HallHeaderView(QMViewUitily& viewUitily, QWidget* parent = nullptr);
  ~HallHeaderView() override;

  // Null detaches; the controller must outlive its attachment.
  void attach(QMHallAccountController* controller) { mController = controller; }

  QVImageView* photoImageView() const { return mPhoto; }
  QVImageView* vipImageView() const { return mLevel; }
  QLabel* userNameTextField() const { return mName; }
  QLineEdit* userMoodTextField() const { return mMood; }

  // IHallHeaderView.
  void setLevelImage(const std::optional<std::string>& name) override;
  void showDefaultPhoto() override;
  void loadPhoto(const std::string& address, std::int32_t saveType) override;
  void setName(const std::string& text) override;
  int levelIconX() const override;
  void setNameX(int x) override;
  void setMood(const std::string& text) override;
  void clearFirstResponder() override;

 private:
  QMHallAccountController* mController = nullptr;
  QVImageView* mPhoto = nullptr;
  QVImageView* mLevel = nullptr;
  QLabel* mName = nullptr;
  QLineEdit* mMood = nullptr;
  // Only a mood the user changed is sent when the editing ends.
  bool mMoodEdited = false;
};

// What the hall's header and menus work with besides the hall itself. With
// no `services` the hall has no header logic (tests of its lists).
struct HallAccountSeams {
  IHallAccountServices* services = nullptr;  // must outlive the hall
  HallWebHosts hosts;
  HallWindowFactories windows;
  // Runs the chat client's configured command line; false when it could not.
  std::function<bool(const std::string& command)> runCommand;
};

// The hall's account side on screen: the header's logic, the bottom bar's
// buttons "moreInfoButton" and "moreButton" (both "更多", each popping up
// its menu, "moreInfoMenu" and "moreMenu", whose items carry their actions'
// names), "rechargeButton" and "officialWebsiteButton", and the disclaimer
// panel "mianzePanel". A restored hall, room or recharge window clears the
// unread badge. Made by the hall's window controller after its logic, gone
// before it. GUI thread only.
class HallAccountViews final : public QObject {
  Q_OBJECT

 public:
  // `window` (with its "userHeaderView" and "bottomView") and `hall` must
  // outlive the views.
  HallAccountViews(QWidget& window, QMHallWindowController& hall, const BaseWindowServices& services,
                   HallAccountSeams seams);
  ~HallAccountViews() override;

  QMHallAccountController& controller() const { return *mController; }
  HallHeaderView* header() const { return mHeader; }
  QPushButton* moreInfoButton() const { return mMoreInfoButton; }
  QPushButton* moreButton() const { return mMoreButton; }
  QWidget* disclaimerPanel() const { return mDisclaimer; }
  // The menu open now; null when none.
  QMenu* openMenu() const { return mMenu; }

  // The recharge window (the hall's one), whose restores clear the badge.
  void showRechargeView();
  // A restore of `window` from the taskbar clears the badge.
  void watchRestores(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void popUp(const HallMenu& menu, QPushButton* sender, const QString& name);
  void clearBadge();

  QWidget& mWindow;
  QMHallWindowController& mHall;
  HallHeaderView* mHeader = nullptr;
  QPushButton* mMoreInfoButton = nullptr;
  QPushButton* mMoreButton = nullptr;
  QWidget* mDisclaimer = nullptr;
  std::unique_ptr<QtWindow> mDisclaimerWindow;
  QPointer<QMenu> mMenu;
  std::unique_ptr<QMHallAccountController> mController;
};

}  // namespace qv::ui
