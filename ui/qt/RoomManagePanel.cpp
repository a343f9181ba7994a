/*
 * A tool dialog over the room window with a tab bar of three segments, whose content views are
 * built on first request and stacked in one content widget where only the requested view stays
 * visible. Each user action (tab change, button click, edited field, ticked box) goes through tell
 * to the attached QMRoomManagePanels and is dropped while none is attached. The controller writes
 * back through the IRoomManagePanelView methods, and the writers for a view return early while
 * that view has not been built yet. The user view reads its whole form at each click, so every
 * call carries the fields as they stand then.
 */
#include "ui/qt/RoomManagePanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/core/room/UserListController.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/UserListView.h"

namespace qv::ui {

namespace {

using View = IRoomManagePanelView;

// The controller's strings are taken as UTF-8.
QString text(const std::string& value) { return QString::fromStdString(value); }

QPushButton* button(QWidget* parent, const char* name, const char* title) {
  auto* made = new QPushButton(QString::fromUtf8(title), parent);
  made->setObjectName(QString::fromLatin1(name));
  // Without this a QDialog's push button can become the default one, and Return typed in a field,
  // such as the reason, would press it.
  made->setAutoDefault(false);
  return made;
}

QLineEdit* lineEdit(const char* name, bool digitsOnly) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  // The pattern also matches the empty string, so a digits-only field can still be cleared. The
  // validator is parented to the edit and goes with it; the edit itself has no parent until a
  // layout places it.
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

// Radio rows named "<name>0", "<name>1", ...; row 0 selected.
QButtonGroup* radioRows(QWidget* parent, QLayout* layout, const char* name, std::initializer_list<const char*> titles) {
  // Button ids are the row numbers, so checkedId() gives the row directly. The group is exclusive,
  // and it belongs to `parent` rather than to the layout.
  auto* group = new QButtonGroup(parent);
  int row = 0;
  for (const char* title : titles) {
    auto* radio = new QRadioButton(QString::fromUtf8(title));
    radio->setObjectName(QString::fromLatin1(name) + QString::number(row));
    group->addButton(radio, row++);
    layout->addWidget(radio);
  }
  // At least one title is needed: row 0 must exist to be checked. Because a row is always checked,
  // checkedId() never reads -1 after a user click.
  group->button(0)->setChecked(true);
  return group;
}

QCheckBox* checkBox(const char* name, const char* title) {
  auto* box = new QCheckBox(QString::fromUtf8(title));
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

}  // namespace

// Qt::Tool keeps the panel a tool window over the room window.
RoomManagePanel::RoomManagePanel(QWidget* roomWindow) : QDialog(roomWindow, Qt::Tool) {
  setObjectName(QStringLiteral("roomSettingsPanel"));
  setWindowTitle(QStringLiteral("房间管理"));
  auto* layout = new QVBoxLayout(this);
  mSegments = new QTabBar;
  mSegments->setObjectName(QStringLiteral("roomSettingsSeg"));
  mSegments->addTab(QStringLiteral("房间广播"));
  mSegments->addTab(QStringLiteral("用户管理"));
  mSegments->addTab(QStringLiteral("房间设置"));
  layout->addWidget(mSegments);
  mContent = new QWidget;
  mContent->setObjectName(QStringLiteral("contentView"));
  // showSegmentView adds each view it builds to this layout through mContent->layout().
  new QVBoxLayout(mContent);
  layout->addWidget(mContent, 1);
  layout->addWidget(closeButtonFor(this), 0, Qt::AlignRight);
  setMinimumSize(420, 360);
  // The tab change only tells the controller; nothing is shown here until showSegmentView is
  // called. Because the connection is made after the tabs exist, adding the first tab (which makes
  // it current) tells nothing.
  connect(mSegments, &QTabBar::currentChanged, this, [this] { tell([](QMRoomManagePanels& c) { c.roomSettingsSegment(); }); });
}

template <typename Action>
void RoomManagePanel::tell(Action action) {
  // The action runs at once, so lambdas that capture locals by reference, as the click handlers
  // below do, stay valid.
  if (mController != nullptr) action(*mController);
}

int RoomManagePanel::selectedSegment() const { return mSegments->currentIndex(); }

// Hides every other built view first, then builds the requested view only if its slot is still
// null, so each view is made once and then reused. A segment outside the three slots makes at()
// throw, after the hiding loop has already run.
void RoomManagePanel::showSegmentView(int segment) {
  for (int other = 0; other < static_cast<int>(mViews.size()); ++other) {
    if (other != segment && mViews[static_cast<std::size_t>(other)] != nullptr) {
      mViews[static_cast<std::size_t>(other)]->hide();
    }
  }
  QWidget*& view = mViews.at(static_cast<std::size_t>(segment));
  if (view == nullptr) {
    view = segment == kBroadcastSegment ? makeBroadcastView()
           : segment == kUserSegment    ? makeUserView()
                                        : makeSettingsView();
    mContent->layout()->addWidget(view);
    // Sent once, after the settings widgets exist, so a showSettings or setSwitchesEnabled answer
    // finds them instead of returning early.
    if (segment == kSettingsSegment) tell([](QMRoomManagePanels& c) { c.settingsViewDidLoad(); });
  }
  view->show();
}

void RoomManagePanel::presentPanel() { fadeInWindow(this); }

// The broadcast.

QWidget* RoomManagePanel::makeBroadcastView() {
  // Unparented until showSegmentView puts it into the content layout.
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("QMRoomBoradSendViewController"));
  auto* layout = new QVBoxLayout(view);
  mBroadcast = new QPlainTextEdit;
  mBroadcast->setObjectName(QStringLiteral("textView"));
  layout->addWidget(mBroadcast, 1);
  QPushButton* send = button(view, "sendRoomBoradButton", "发送广播");
  layout->addWidget(send, 0, Qt::AlignRight);
  connect(send, &QPushButton::clicked, this, [this] {
    // The text is read at click time and handed over by reference, which holds because tell calls
    // the controller synchronously.
    const std::string value = mBroadcast->toPlainText().toStdString();
    tell([&value](QMRoomManagePanels& c) { c.sendRoomBorad(value); });
  });
  return view;
}

void RoomManagePanel::clearBroadcastText() {
  // Before the broadcast view is built there is nothing to clear.
  if (mBroadcast != nullptr) mBroadcast->clear();
}

// Users by number.

QWidget* RoomManagePanel::makeUserView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("QMRoomUserSettingsViewController"));
  auto* grid = new QGridLayout(view);
  mName = lineEdit("nameTextField", false);
  // Only fillUser writes the name; the user never types it.
  mName->setReadOnly(true);
  mID = lineEdit("idTextField", true);
  mReason = lineEdit("reasonTextField", false);
  // A placeholder is not part of text(), so form() sends an empty reason when nothing is typed.
  mReason->setPlaceholderText(QString::fromUtf8(manage::kDefaultReason));
  grid->addWidget(new QLabel(QStringLiteral("昵称")), 0, 0);
  grid->addWidget(mName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("用户号码")), 1, 0);
  grid->addWidget(mID, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("原因")), 2, 0);
  grid->addWidget(mReason, 2, 1, 1, 2);

  QPushButton* mute = button(view, "limitSpeakButton", "禁止发言");
  QPushButton* unmute = button(view, "allowSpeakButton", "解除禁言");
  grid->addWidget(mute, 3, 1);
  grid->addWidget(unmute, 3, 2);

  // A kind of removal on grid row `row`: its radio rows over its hours
  // field, and its two buttons beside them.
  const auto removal = [view, grid](int row, const char* name, std::initializer_list<const char*> titles,
                                    QLineEdit* hours, QPushButton* act, QPushButton* cancel) {
    auto* rows = new QVBoxLayout;
    QButtonGroup* group = radioRows(view, rows, name, titles);
    rows->addWidget(hours);
    // Columns 0 and 1 hold the radio rows with the hours field under them, and column 2 holds the
    // act and cancel buttons. The kick block uses grid row 4 with three radio rows, and the IP ban
    // block uses row 5 with two.
    grid->addLayout(rows, row, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(act);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 2);
    return group;
  };
  mHoursKick = lineEdit("limitTime1", true);
  QPushButton* kick = button(view, "kickUserButton", "踢出");
  QPushButton* cancelKick = button(view, "cancelKickUserButton", "取消踢出");
  mKickRows = removal(4, "kickUserMatrix", {"踢出", "限时踢出", "永久踢出"}, mHoursKick, kick, cancelKick);
  mHoursIPBan = lineEdit("limitTime2", true);
  QPushButton* ban = button(view, "kickUserWithIPButton", "禁止IP");
  QPushButton* cancelBan = button(view, "cancelKickUserWithIPButton", "取消禁止IP");
  mIPBanRows = removal(5, "kickUserWithIPMatrix", {"限时禁止IP", "永久禁止IP"}, mHoursIPBan, ban, cancelBan);

  // The six buttons differ only in the controller method they call. Each one fills the same form
  // at click time and passes it through the member pointer.
  const auto action = [this](QPushButton* pressed, void (QMRoomManagePanels::*run)(const UserManageForm&)) {
    connect(pressed, &QPushButton::clicked, this, [this, run] {
      const UserManageForm filled = form();
      tell([&filled, run](QMRoomManagePanels& c) { (c.*run)(filled); });
    });
  };
  action(mute, &QMRoomManagePanels::limitSpeak);
  action(unmute, &QMRoomManagePanels::allowSpeak);
  action(kick, &QMRoomManagePanels::kickUser);
  action(cancelKick, &QMRoomManagePanels::cancelKickUser);
  action(ban, &QMRoomManagePanels::kickUserWithIP);
  action(cancelBan, &QMRoomManagePanels::cancelKickUserWithIP);
  for (const int field : {kKickHours, kIPBanHours}) {
    // textChanged fires for typing and also for setHoursText's own writes. The flag drops the
    // second kind, so the controller never gets its own value echoed back.
    connect(hoursField(field), &QLineEdit::textChanged, this, [this, field](const QString& value) {
      if (mWritingHours) return;
      const std::string typed = value.toStdString();
      tell([field, &typed](QMRoomManagePanels& c) { c.hoursChanged(field, typed); });
    });
  }
  for (QLineEdit* edit : {mID, mReason, mHoursKick, mHoursIPBan}) {
    // editingFinished comes on Return or when focus leaves the field, after the user has edited
    // it.
    connect(edit, &QLineEdit::editingFinished, this,
            [this] { tell([](QMRoomManagePanels& c) { c.controlTextDidEndEditing(); }); });
  }
  return view;
}

// Reads the user view's widgets without checking them, so it must only run from that view's
// buttons, after makeUserView.
UserManageForm RoomManagePanel::form() const {
  UserManageForm filled;
  filled.id = mID->text().toStdString();
  filled.reason = mReason->text().toStdString();
  filled.kickRow = mKickRows->checkedId();
  filled.ipBanRow = mIPBanRows->checkedId();
  filled.hoursKick = mHoursKick->text().toStdString();
  filled.hoursIPBan = mHoursIPBan->text().toStdString();
  return filled;
}

// Any field other than kKickHours maps to the IP-ban field. Both are null until the user view
// exists.
QLineEdit* RoomManagePanel::hoursField(int field) const { return field == kKickHours ? mHoursKick : mHoursIPBan; }

bool RoomManagePanel::userViewShown() const {
  const QWidget* view = mViews[kUserSegment];
  // The panel's own visibility is checked as well, because a view that showSegmentView left shown
  // still counts as hidden while the panel is closed.
  return view != nullptr && isVisible() && view->isVisible();
}

void RoomManagePanel::fillUser(const std::string& id, const std::string& name) {
  if (mID == nullptr) return;
  // setText skips the digit validator, so an id is shown exactly as the controller gives it.
  mID->setText(text(id));
  mName->setText(text(name));
}

void RoomManagePanel::setHoursPlaceholder(int field, const std::string& value) {
  // A placeholder change emits no textChanged, so no guard flag is needed here.
  if (QLineEdit* edit = hoursField(field)) edit->setPlaceholderText(text(value));
}

void RoomManagePanel::setHoursText(int field, const std::string& value) {
  QLineEdit* edit = hoursField(field);
  if (edit == nullptr) return;
  // setText emits textChanged synchronously, and the flag makes the handler connected in
  // makeUserView ignore it.
  mWritingHours = true;
  edit->setText(text(value));
  mWritingHours = false;
}

// Room settings.

QWidget* RoomManagePanel::makeSettingsView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("QMRoomSettingsViewController"));
  auto* layout = new QVBoxLayout(view);
  auto* lockRow = new QHBoxLayout;
  // Button id 0 is open and id 1 is locked; the click handler and showSettings rely on this
  // mapping.
  mLockRows = radioRows(view, lockRow, "lockRoomMatrix", {"开放", "加锁"});
  mPassword = lineEdit("passwordTextField", false);
  // The room's password is a secret: it never shows in the clear.
  mPassword->setEchoMode(QLineEdit::Password);
  lockRow->addWidget(mPassword, 1);
  QPushButton* lock = button(view, "lockActionSubmitButton", "确定");
  lockRow->addWidget(lock);
  layout->addLayout(lockRow);
  layout->addWidget(new QLabel(QStringLiteral("欢迎词")));
  mWelcome = new QPlainTextEdit;
  mWelcome->setObjectName(QStringLiteral("welcomeIntroTextView"));
  layout->addWidget(mWelcome, 1);
  QPushButton* welcome = button(view, "sendWelcomeIntroButton", "提交欢迎词");
  layout->addWidget(welcome, 0, Qt::AlignRight);
  mLimitPublicChat = checkBox("limitPublicChatButton", "禁止公聊");
  mLimitFlower = checkBox("limitFlowerButton", "禁止送花");
  mCloseMedia = checkBox("closeMediaButton", "关闭视频");
  for (QCheckBox* box : {mLimitPublicChat, mLimitFlower, mCloseMedia}) layout->addWidget(box);

  connect(lock, &QPushButton::clicked, this, [this] {
    // The password is sent with either choice, including open.
    const bool locked = mLockRows->checkedId() == 1;
    const std::string password = mPassword->text().toStdString();
    tell([locked, &password](QMRoomManagePanels& c) { c.lockActionSubmit(locked, password); });
  });
  connect(welcome, &QPushButton::clicked, this, [this] {
    const std::string value = mWelcome->toPlainText().toStdString();
    tell([&value](QMRoomManagePanels& c) { c.sendWelcomeIntro(value); });
  });
  const auto box = [this](QCheckBox* clicked, void (QMRoomManagePanels::*run)(bool)) {
    // clicked fires only for the user's own clicks, not for setChecked, so showSettings filling
    // the boxes does not echo back to the controller.
    connect(clicked, &QCheckBox::clicked, this, [this, run](bool ticked) {
      tell([run, ticked](QMRoomManagePanels& c) { (c.*run)(ticked); });
    });
  };
  box(mLimitPublicChat, &QMRoomManagePanels::limitPublicChat);
  box(mLimitFlower, &QMRoomManagePanels::limitFlower);
  box(mCloseMedia, &QMRoomManagePanels::closeMedia);
  return view;
}

void RoomManagePanel::showSettings(const RoomSettingsValues& values) {
  if (mLockRows == nullptr) return;
  // In the exclusive group, checking row 1 for a locked room unchecks row 0. The welcome text is
  // left untouched.
  mLockRows->button(values.locked ? 1 : 0)->setChecked(true);
  mPassword->setText(text(values.password));
  mLimitFlower->setChecked(values.limitFlower);
  mLimitPublicChat->setChecked(values.limitPublicChat);
  mCloseMedia->setChecked(values.closeMedia);
}

void RoomManagePanel::setSwitchesEnabled(bool enabled) {
  if (mLimitFlower == nullptr) return;
  // Only the three boxes change; the lock and welcome controls stay enabled.
  for (QCheckBox* box : {mLimitPublicChat, mLimitFlower, mCloseMedia}) box->setEnabled(enabled);
}

}  // namespace qv::ui
