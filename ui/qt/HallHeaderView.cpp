/*
 * Builds the hall's user header and the account side of the hall window. HallHeaderView places the
 * photo, level icon, name and mood by fixed geometry and sends the user's mood edits to an
 * attached QMHallAccountController. HallAccountViews finds that header and the bottom bar in the
 * hall window by object name. It builds the disclaimer panel and the bottom bar's buttons, and it
 * creates the controller with callbacks into the hall and its room window. The header reaches the
 * controller only between attach and the views' destructor. Menus are rebuilt on each pop-up, and
 * a watched window coming out of the minimized state is reported to the controller.
 */
#include "ui/qt/HallHeaderView.h"

#include <cassert>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "ui/core/QMViewUitily.h"
#include "ui/core/hall/QMHallWindowController.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/HallRoomWindow.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/RechargeWindow.h"

namespace qv::ui {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

constexpr char kDefaultPhoto[] = "Default_user_photo";
constexpr int kPhotoSize = 50;
constexpr int kLevelIconSize = 16;
constexpr int kNameY = 8;
constexpr int kNameHeight = 20;
constexpr int kMoodY = 34;
constexpr int kMoodHeight = 24;

constexpr char kDisclaimerTitle[] = "免责申明";
constexpr char kDisclaimerText[] =
    "房间内的视频、语音和文字均由用户自行发布，其内容仅代表发布者本人的观点，"
    "与本服务无关。\n\n"
    "请勿在房间内发布违反法律法规、侵犯他人权益或有害的内容。对用户发布的内容"
    "所引起的纠纷和后果，由发布者自行承担。\n\n"
    "本服务链接到的第三方网站由其各自的运营者负责，本服务不对其内容作任何保证。";

}  // namespace

// The header.

HallHeaderView::HallHeaderView(QMViewUitily& viewUitily, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("userHeaderView"));
  setFixedHeight(kHeight);

  mPhoto = new QVImageView(viewUitily, this);
  mPhoto->setObjectName(QStringLiteral("photoImageView"));
  // Centred vertically in the header: (64 - 50) / 2 puts the photo's top at y 7, 4 pixels from the
  // left edge.
  mPhoto->setGeometry(4, (kHeight - kPhotoSize) / 2, kPhotoSize, kPhotoSize);
  mPhoto->setImageNamed(QString::fromLatin1(kDefaultPhoto));

  mLevel = new QVImageView(viewUitily, this);
  mLevel->setObjectName(QStringLiteral("vipImageView"));
  // Centred on the name's line: 8 + (20 - 16) / 2 gives y 10, so the icon and the name share a
  // middle.
  mLevel->setGeometry(kLevelIconX, kNameY + (kNameHeight - kLevelIconSize) / 2, kLevelIconSize, kLevelIconSize);

  // A user's name is never markup.
  mName = new QLabel(this);
  mName->setObjectName(QStringLiteral("userNameTextField"));
  mName->setTextFormat(Qt::PlainText);
  // Starts beside the level icon; setNameX later changes only its x, keeping y at kNameY.
  mName->setGeometry(QMHallAccountController::kNameXBesideIcon, kNameY, 200, kNameHeight);

  mMood = new QLineEdit(this);
  mMood->setObjectName(QStringLiteral("userMoodTextField"));
  mMood->setPlaceholderText(QStringLiteral("编辑个性签名"));
  // Aligned with the level icon's left edge, under the name's line.
  mMood->setGeometry(kLevelIconX, kMoodY, 230, kMoodHeight);
  // Edited by a click only: keys typed into a window just opened are not
  // meant for it.
  mMood->setFocusPolicy(Qt::ClickFocus);
  // textEdited comes only from the user's typing, not from setText, so a mood pushed in by setMood
  // neither sets the flag nor reaches moodDidChange.
  connect(mMood, &QLineEdit::textEdited, this, [this](const QString& value) {
    mMoodEdited = true;
    if (mController != nullptr) mController->moodDidChange(value.toStdString());
  });
  // Return and the loss of the keyboard both end the editing.
  connect(mMood, &QLineEdit::editingFinished, this, [this] {
    // editingFinished can come twice for one edit, on Return and then on the loss of focus; the
    // flag, cleared here, lets only the first reach the controller, and with no edit nothing is
    // sent.
    if (!mMoodEdited || mController == nullptr) return;
    mMoodEdited = false;
    mController->moodShouldEndEditing(mMood->text().toStdString());
  });
}

HallHeaderView::~HallHeaderView() {
  // With the controller gone and the line edit's connections to this header cut, no signal the
  // line edit emits while the children are torn down runs the lambdas above.
  mController = nullptr;
  mMood->disconnect(this);
}

void HallHeaderView::setLevelImage(const std::optional<std::string>& name) {
  if (name) {
    mLevel->setImageNamed(text(*name));
  } else {
    mLevel->clearImage();
  }
}

void HallHeaderView::showDefaultPhoto() { mPhoto->setImageNamed(QString::fromLatin1(kDefaultPhoto)); }

void HallHeaderView::loadPhoto(const std::string& address, std::int32_t saveType) {
  mPhoto->setImageViewWithPath(address, saveType);
}

void HallHeaderView::setName(const std::string& value) { mName->setText(text(value)); }

int HallHeaderView::levelIconX() const { return mLevel->x(); }

void HallHeaderView::setNameX(int x) { mName->move(x, mName->y()); }

void HallHeaderView::setMood(const std::string& value) {
  const QString next = text(value);
  // setText on an unchanged text would still move the cursor to the end and drop the undo history
  // while the user types.
  if (mMood->text() != next) mMood->setText(next);
}

void HallHeaderView::clearFirstResponder() {
  // Clearing focus in the whole window also ends a mood edit, since the line edit then emits
  // editingFinished.
  if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
}

// The account side.

HallAccountViews::HallAccountViews(QWidget& window, QMHallWindowController& hall, const BaseWindowServices& services,
                                   HallAccountSeams seams)
    : mWindow(window), mHall(hall) {
  // Both are looked up by object name, so the window must already hold a HallHeaderView named
  // userHeaderView and a widget named bottomView.
  mHeader = window.findChild<HallHeaderView*>(QStringLiteral("userHeaderView"));
  auto* bottom = window.findChild<QWidget*>(QStringLiteral("bottomView"));
  assert(mHeader != nullptr && bottom != nullptr && "the hall window has a header and a bottom bar");

  // A Qt::Tool window owned by the hall window; it stays hidden until the controller shows it
  // through disclaimerPanel, and the destructor deletes it explicitly.
  mDisclaimer = new QWidget(&window, Qt::Tool);
  mDisclaimer->setObjectName(QStringLiteral("mianzePanel"));
  mDisclaimer->setWindowTitle(QString::fromUtf8(kDisclaimerTitle));
  auto* column = new QVBoxLayout(mDisclaimer);
  auto* body = new QTextBrowser(mDisclaimer);
  body->setObjectName(QStringLiteral("disclaimerTextView"));
  body->setPlainText(QString::fromUtf8(kDisclaimerText));
  column->addWidget(body);
  column->addWidget(closeButtonFor(mDisclaimer), 0, Qt::AlignRight);
  mDisclaimer->resize(360, 260);
  mDisclaimerWindow = std::make_unique<QtWindow>(mDisclaimer);

  HallAccountEnvironment environment;
  environment.services = seams.services;
  environment.defaults = services.defaults;
  environment.viewUitily = services.viewUitily;
  environment.appDelegate = services.viewUitily->appDelegate();
  environment.hosts = std::move(seams.hosts);
  environment.windows = std::move(seams.windows);
  // Hands out the wrapper owned here, valid only as long as these views live.
  environment.disclaimerPanel = [this]() -> IWindow* { return mDisclaimerWindow.get(); };
  environment.closeRoomView = [this] {
    // With no room window open, nothing is closed.
    if (IHallRoomWindow* room = mHall.roomWindowController()) room->closeRoomView();
  };
  environment.refreshRoomHeader = [this] {
    // Only a HallRoomWindow exposes its room's input controller; any other room window, or none,
    // leaves the room's header untouched.
    if (auto* room = dynamic_cast<HallRoomWindow*>(mHall.roomWindowController())) {
      if (RoomInputController* input = room->room().controller().input()) {
        input->updateUserContent();
        input->OnBalanceNotify();
      }
    }
  };
  environment.runCommand = std::move(seams.runCommand);
  environment.clearBadge = [this] { clearBadge(); };
  // The controller drives the header through IHallHeaderView; attach then lets the header's mood
  // edits flow back to it.
  mController = std::make_unique<QMHallAccountController>(hall, *mHeader, std::move(environment));
  mHeader->attach(mController.get());

  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(4, 3, 4, 3);
  // NoFocus keeps a click on these buttons from taking the keyboard, so it does not end a mood or
  // search edit.
  auto button = [bottom, row](const char* name, const char* title) {
    auto* made = new QPushButton(QString::fromUtf8(title), bottom);
    made->setObjectName(QString::fromLatin1(name));
    made->setAutoDefault(false);
    made->setFocusPolicy(Qt::NoFocus);
    row->addWidget(made);
    return made;
  };
  connect(button("officialWebsiteButton", "官网"), &QPushButton::clicked, this,
          [this] { mController->officialWebsiteAction(); });
  connect(button("rechargeButton", "充值"), &QPushButton::clicked, this, [this] { showRechargeView(); });
  // The stretch pushes the two menu buttons to the right end of the bar.
  row->addStretch(1);
  mMoreInfoButton = button("moreInfoButton", QMHallAccountController::kMenuTitle);
  mMoreInfoButton->setToolTip(QStringLiteral("客服、举报、免责申明与关于"));
  connect(mMoreInfoButton, &QPushButton::clicked, this,
          [this] { popUp(mController->moreInfoMenu(), mMoreInfoButton, QStringLiteral("moreInfoMenu")); });
  mMoreButton = button("moreButton", QMHallAccountController::kMenuTitle);
  mMoreButton->setToolTip(QStringLiteral("个人设置、意见反馈、升级与退出"));
  connect(mMoreButton, &QPushButton::clicked, this,
          [this] { popUp(mController->moreMenu(), mMoreButton, QStringLiteral("moreMenu")); });

  // The hall window's own restores are watched from the start; room and recharge windows are added
  // as they are made.
  watchRestores(&window);
}

HallAccountViews::~HallAccountViews() {
  // Detached first, so the header, which lives on with the window, never calls the controller
  // about to be destroyed.
  mHeader->attach(nullptr);
  // mMenu is null once the menu deleted itself, and deleting null does nothing.
  delete mMenu.data();
  delete mDisclaimer;
}

void HallAccountViews::popUp(const HallMenu& menu, QPushButton* sender, const QString& name) {
  // Only one menu is open at a time: a previous one still alive is deleted before the new one is
  // built.
  delete mMenu.data();
  auto* shown = new QMenu(&mWindow);
  mMenu = shown;
  shown->setObjectName(name);
  shown->setTitle(text(menu.title));
  for (const HallMenuItem& item : menu.items) {
    QAction* action = shown->addAction(text(item.title));
    action->setObjectName(text(item.action));
    // Run once the menu is gone: an item may close the hall with it (the
    // logout), which must not happen under the menu's own signal.
    connect(action, &QAction::triggered, this, [guard = QPointer<HallAccountViews>(this), run = item.run] {
      // A zero-delay post runs the action after the menu's signal has returned; the guard skips it
      // if these views are gone by then, and an empty run does nothing.
      QTimer::singleShot(0, qApp, [guard, run] {
        if (guard && run) run();
      });
    });
  }
  // The menu deletes itself once hidden, which turns mMenu, and so openMenu's result, null.
  connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
  // The point is worked out in the sender's parent coordinates from its frame and the menu's rise,
  // then mapped to the screen.
  const MenuPoint at = menuPoint({sender->x(), sender->y(), sender->width(), sender->height()}, menu.rise);
  shown->popup(sender->parentWidget()->mapToGlobal(QPoint(at.x, at.y)));
}

void HallAccountViews::showRechargeView() {
  mController->showRechargeView();
  // Only a recharge window of the Qt kind has a widget to watch; otherwise nothing is installed.
  if (auto* recharge = dynamic_cast<RechargeWindowController*>(mController->rechargeWindowControll())) {
    watchRestores(recharge->widget());
  }
}

void HallAccountViews::watchRestores(QWidget* window) {
  if (window != nullptr) window->installEventFilter(this);
}

bool HallAccountViews::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only a change out of the minimized state counts: minimizing, or maximizing a normal window,
    // leaves the controller untouched.
    if (widget != nullptr && (change->oldState() & Qt::WindowMinimized) && !widget->isMinimized()) {
      mController->windowDidDeminiaturize();
    }
  }
  // The event is never consumed, so the watched window still handles its state change.
  return QObject::eventFilter(watched, event);
}

void HallAccountViews::clearBadge() {
  // The room window carries the count of unread private messages.
  if (auto* room = dynamic_cast<HallRoomWindow*>(mHall.roomWindowController())) {
    // nullopt removes the badge rather than setting a count.
    room->room().widget()->setBadgeCount(std::nullopt);
  }
}

}  // namespace qv::ui
