/*
 * Builds the room window as a horizontal split: on the left the user column (own header, list
 * tabs, search, user table), and on the right the room column (topic and room buttons, mic area,
 * line indicators, speaking row, loudspeaker strip, public and private chat split, input area).
 * Other views find widgets by object name, as the constructor does with findChild, so the names
 * matter. Each gesture goes through tell to the attached QMRoomWindowController and is dropped
 * while none is attached. The controller draws back through the IRoomWindowView methods.
 * RoomWindowController at the end builds the text context, window and logic in order, connects
 * them, and unwinds them in reverse.
 */
#include "ui/qt/RoomWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBrowser>
#include <QVariant>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

#include "client/model/QVImageHosts.h"
#include "client/platform/Paths.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/core/room/RoomManagePanels.h"
#include "ui/core/room/UserListController.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/RoomInputView.h"
#include "ui/qt/RoomManagePanel.h"
#include "ui/qt/UserListView.h"
#include "ui/qt/video/QVShowVideoView.h"

namespace qv::ui {

namespace {

using C = QMRoomWindowController;

QString text(const std::string& value) { return QString::fromStdString(value); }

// The controls of a mic in the order in which the one-mic layout moves them.
std::array<QWidget*, 9> movedControls(const RoomMicWidgets& mic) {
  // useOneMicLayout pairs two mics' arrays index by index, so this order must be the same for
  // every mic.
  return {mic.video, mic.videoSwitch, mic.speakerName, mic.speakerImage, mic.audioSwitch, mic.networkState,
          mic.back,  mic.take,        mic.close};
}

void showImage(QPushButton* button, const std::string& image) {
  const QString name = text(image);
  // Indicators are told their picture again and again (the network state
  // with every statistics report): reading the file and repainting the
  // button for the picture it shows is waste.
  const QVariant shown = button->property("imageName");
  if (shown.isValid() && shown.toString() == name) return;
  // The name shown is stored on the button itself. The first call finds no valid property and
  // always loads; a second call with the same name returns at the check above.
  button->setIcon(QIcon(applicationImagePath(name)));
  button->setProperty("imageName", name);
}

QPushButton* imageButton(QWidget* parent, const QString& name, const std::string& image, QSize size) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  // A click leaves the keyboard where it was, in the chat input: a tip the
  // button brings up hands it back there once answered.
  button->setFocusPolicy(Qt::TabFocus);
  button->setFlat(true);
  button->setFixedSize(size);
  // The icon is 2 px smaller in each direction than the button; for example, a 24×20 button gets a
  // 22×18 icon.
  button->setIconSize(size - QSize(2, 2));
  showImage(button, image);
  return button;
}

QPushButton* textButton(QWidget* parent, const QString& name, const QString& title) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  // Leaves the keyboard where it was, as an image button does.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// A pop-up button that shows a long choice cut at its end with "…",
// never clipped through the middle of a glyph.
class ElidingComboBox final : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label room is the edit field's width minus the icon and its 4-px gap, minus 2. For
    // example, a 120-px field with a 16-px icon leaves 120 − 20 − 2 = 98 px for the text. The max
    // with 0 keeps the width from going negative when the field is narrower than the icon.
    const int room = field.width() - (option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4) - 2;
    option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(room, 0));
    // The frame and arrow are drawn first by the complex control, then the label is drawn over
    // them with the cut text.
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

QSlider* volumeSlider(const QString& name) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(name);
  // The 0–100 range maps to volumes 0.0–1.0 in volumeOf and setVolumeOf.
  slider->setRange(0, 100);
  slider->setFixedWidth(90);
  return slider;
}

}  // namespace

// Split views.

RoomSplitView::RoomSplitView(Qt::Orientation orientation, const QString& identifier, QWidget* parent)
    : QMBaseSplitView(orientation, parent), mIdentifier(identifier) {
  // moveSplitter also emits splitterMoved, which is why the placing flag and the clamp below must
  // cope with calls that the code itself triggers.
  connect(this, &QSplitter::splitterMoved, this, &RoomSplitView::keepWithinLimits);
}

void RoomSplitView::setDividerPosition(int position) {
  // A hidden splitter has no real sizes yet, so the position waits in mPendingPosition (-1 means
  // none) until the view is shown.
  if (!isVisible()) {
    mPendingPosition = position;
    return;
  }
  // The flag keeps keepWithinLimits out of it, so a placed position is not clamped to the drag
  // limits. Handle 1 is the one between the first and second child.
  mPlacing = true;
  moveSplitter(position, 1);
  mPlacing = false;
}

void RoomSplitView::showEvent(QShowEvent* event) {
  QMBaseSplitView::showEvent(event);
  if (mPendingPosition < 0) return;
  // The pending value is reset before it is applied, so a nested show does not apply it twice; by
  // now isVisible() is true and the move happens.
  const int position = std::exchange(mPendingPosition, -1);
  setDividerPosition(position);
}

void RoomSplitView::keepWithinLimits(int position, int index) {
  if (mPlacing) return;
  const auto limits = C::splitLimits(mIdentifier.toStdString());
  // The limits are looked up by identifier on each move. For example, with limits 150–400, a drag
  // to 500 moves the handle to 400; that move emits splitterMoved(400), where the kept value
  // equals the position and nothing more happens.
  const int kept = std::clamp(position, limits.minimum, limits.maximum);
  if (kept != position) moveSplitter(kept, index);
}

// The window.

RoomWindow::RoomWindow(IMainLoop& loop, QMViewUitily& viewUitily, std::function<QWidget*()> musicWindow,
                       const QUrl& chatBase, const QStringList& pictureHosts)
    : mMusicWindow(std::move(musicWindow)), mViewUitily(&viewUitily) {
  setObjectName(QStringLiteral("QMRoomWindowController"));
  build(loop, viewUitily, chatBase, pictureHosts);
  // build must run first: the user list view gets the tab bar and search field by their object
  // names.
  mUserListView = new RoomUserListView(findChild<QTabBar*>(QStringLiteral("userListTypeSeg")),
                                       findChild<QLineEdit*>(QStringLiteral("userSearchField")), mUserList,
                                       viewUitily, this);
  mManagePanel = new RoomManagePanel(this);
  connect(mHermit, &QPushButton::clicked, this, [this] {
    tell([](C& c) {
      // The hermit button does nothing while the controller has no user list.
      if (c.userList() != nullptr) c.userList()->switchUserHimitState();
    });
  });
}

void RoomWindow::attach(QMRoomWindowController* controller) {
  mController = controller;
  // A null controller also detaches the user list view and the manage panel.
  mUserListView->attach(controller != nullptr ? controller->userList() : nullptr);
  mManagePanel->attach(controller != nullptr ? controller->managePanels() : nullptr);
}

int RoomWindow::micOfHandle(const QMHandleEventsView* view) const {
  // Mics are numbered from 1 and are stored at index − 1. A view that belongs to no mic gives 0,
  // and that 0 is passed on to the controller as is.
  for (int index = 1; index <= C::kMicCount; ++index) {
    if (mic(index).handle == view) return index;
  }
  return 0;
}

void RoomWindow::handleEventsViewTouchDown(QMHandleEventsView* view) {
  const int index = micOfHandle(view);
  tell([index](C& c) {
    if (c.userList() != nullptr) c.userList()->chatWithAnthor(index);
  });
}

void RoomWindow::handleEventsViewRigthTouchDown(QMHandleEventsView* view, QPoint /*location*/) {
  const int index = micOfHandle(view);
  tell([index](C& c) {
    if (c.userList() != nullptr) c.userList()->rightMouseDownAnthor(index);
  });
}

RoomWindow::~RoomWindow() {
  disconnectChildren(this);
  // The music window is shared: it must not go with this window.
  closeMusicWindow();
}

template <typename Action>
void RoomWindow::tell(Action action) {
  if (mController != nullptr) action(*mController);
}

void RoomWindow::build(IMainLoop& loop, QMViewUitily& viewUitily, const QUrl& chatBase,
                       const QStringList& pictureHosts) {
  mMainSplit = new RoomSplitView(Qt::Horizontal, QString::fromLatin1(C::kMainSplitIdentifier));
  mMainSplit->setObjectName(QStringLiteral("mainSplitView"));
  // Neither column can be dragged down to zero width.
  mMainSplit->setChildrenCollapsible(false);

  // The own header over the user list.
  auto* left = new QWidget;
  left->setObjectName(QStringLiteral("userColumn"));
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(6, 6, 6, 6);
  leftLayout->addWidget(buildHeader(viewUitily));
  auto* seg = new QTabBar;
  seg->setObjectName(QStringLiteral("userListTypeSeg"));
  seg->addTab(QStringLiteral("用户"));
  seg->addTab(QStringLiteral("管理"));
  seg->addTab(QStringLiteral("麦序"));
  seg->setExpanding(true);
  leftLayout->addWidget(seg);
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("userSearchField"));
  search->setPlaceholderText(QStringLiteral("搜索"));
  leftLayout->addWidget(search);
  mUserList = new QMBaseTableView;
  mUserList->setObjectName(QStringLiteral("userListTableView"));
  mUserList->horizontalHeader()->hide();
  mUserList->verticalHeader()->hide();
  leftLayout->addWidget(mUserList, 1);
  left->setMinimumWidth(120);

  // The room, its mics, speaking and the chat.
  auto* right = new QWidget;
  right->setObjectName(QStringLiteral("roomColumn"));
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(6, 6, 6, 6);
  rightLayout->setSpacing(4);
  auto* roomBar = new QHBoxLayout;
  auto* topic = new QTextBrowser;
  topic->setObjectName(QStringLiteral("topicWebView"));
  topic->setFixedHeight(30);
  roomBar->addWidget(topic, 1);
  roomBar->addWidget(imageButton(right, QStringLiteral("saveRoomButton"), "Btn_home_save.png", QSize(60, 26)));
  roomBar->addWidget(textButton(right, QStringLiteral("showMoreRoomSettingButton"), QStringLiteral("更多")));
  QPushButton* manage = textButton(right, QStringLiteral("showRoomSettingsButton"), QStringLiteral("管理"));
  roomBar->addWidget(manage);
  // Leaving is closing the window; without a window manager there is no
  // title bar to close it with, and the hall lies under it.
  QPushButton* leave = textButton(right, QStringLiteral("leaveRoomButton"), QStringLiteral("离开"));
  roomBar->addWidget(leave);
  // Closing goes through closeEvent, which decides who is told.
  connect(leave, &QPushButton::clicked, this, &QWidget::close);
  connect(manage, &QPushButton::clicked, this, [this] {
    tell([](C& c) {
      if (c.managePanels() != nullptr) c.managePanels()->showRoomSettings();
    });
  });
  rightLayout->addLayout(roomBar);
  rightLayout->addWidget(buildMicArea(loop), 0, Qt::AlignHCenter);

  auto* lineRow = new QHBoxLayout;
  // setNetworkImage treats index 0 as this window-level indicator, as opposed to a mic's own.
  mNetworkState = imageButton(right, QStringLiteral("networkStateButton"), "Icon_network0.png", QSize(24, 20));
  lineRow->addWidget(mNetworkState);
  for (int counter = 0; counter < static_cast<int>(mRecvTotals.size()); ++counter) {
    auto* label = new QLabel;
    // Counter 0 is named "recvTotalNum" and the others get their number as a suffix, such as
    // "recvTotalNum1".
    label->setObjectName(counter == 0 ? QStringLiteral("recvTotalNum") : QStringLiteral("recvTotalNum%1").arg(counter));
    mRecvTotals[static_cast<std::size_t>(counter)] = label;
    lineRow->addWidget(label);
  }
  lineRow->addStretch(1);
  rightLayout->addLayout(lineRow);
  rightLayout->addWidget(buildSpeakingRow());

  const auto chatView = [&](const char* name, ChatDocumentKind kind) {
    auto* view = new ChatWebView(QString::fromLatin1(name), chatBase, pictureHosts);
    view->chatPage()->setLinkHandler(
        [this](const QUrl& url) { tell([&](C& c) { c.openChatLink(url.toString().toStdString()); }); });
    view->chatPage()->setShowAgainHandler([this, kind] { tell([kind](C& c) { c.showChatLogAgain(kind); }); });
    return view;
  };
  mLoudSpeak = chatView("loudspearkWebView", ChatDocumentKind::kLoudSpeak);
  rightLayout->addWidget(mLoudSpeak);
  mSplit1 = new RoomSplitView(Qt::Vertical, QStringLiteral("splitView1"));
  // The strip takes only what the logs below can spare: a window grown
  // taller than the screen would hide the input.
  mLoudSpeak->fitLines(kLoudSpeakMinHeight, kLoudSpeakMaxHeight,
                       [split = mSplit1] { return split->height() - split->minimumHeight(); });
  mSplit1->setObjectName(QStringLiteral("splitView1"));
  mSplit1->setChildrenCollapsible(false);
  mPublicChat = chatView("publicChatWebView", ChatDocumentKind::kPublic);
  mPrivateChat = chatView("privateChateWebView", ChatDocumentKind::kPrivate);
  mSplit1->addWidget(mPublicChat);
  mSplit1->addWidget(mPrivateChat);
  // These are the starting proportions (150 to 100) of the public and private logs before the user
  // drags the handle.
  mSplit1->setSizes({150, 100});
  // However small the window, both logs keep lines to read; the window's
  // minimum grows with them.
  mSplit1->setMinimumHeight(kChatLogsMinimumHeight);
  mPrivateChat->setMinimumHeight(kPrivateChatMinimumHeight);
  rightLayout->addWidget(mSplit1, 1);
  mInputArea = new QWidget;
  mInputArea->setObjectName(QStringLiteral("inputArea"));
  // Only the recent-user box is added here; RoomInputView builds the rest of the input into this
  // area later.
  mInputArea->setFixedHeight(56);
  auto* inputLayout = new QHBoxLayout(mInputArea);
  inputLayout->setContentsMargins(0, 0, 0, 0);
  mRecentUsers = new ElidingComboBox;
  mRecentUsers->setObjectName(QStringLiteral("recentUserPopUpButton"));
  mRecentUsers->setMinimumWidth(100);
  // A long name does not widen the box; it shows cut, whole in the list.
  mRecentUsers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  mRecentUsers->setMinimumContentsLength(kRecentUserVisibleCharacters);
  // activated fires only on the user's choice; setRecentUsers also blocks signals while it
  // rebuilds the list.
  connect(mRecentUsers, &QComboBox::activated, this,
          [this](int index) { tell([index](C& c) { c.switchRecentUserItem(index); }); });
  inputLayout->addWidget(mRecentUsers, 0, Qt::AlignTop);
  inputLayout->addStretch(1);
  rightLayout->addWidget(mInputArea);

  mMainSplit->addWidget(left);
  mMainSplit->addWidget(right);
  mMainSplit->setStretchFactor(0, 0);
  // When the window is resized, the room column takes the change and the user column keeps its
  // width.
  mMainSplit->setStretchFactor(1, 1);
  setCentralWidget(mMainSplit);
  // The width is the main split position, plus the mic area's fixed width, plus 40.
  resize(C::kMainSplitPosition + mMicArea->width() + 40, 900);
}

QWidget* RoomWindow::buildHeader(QMViewUitily& viewUitily) {
  // Placed by hand: the name moves to the level icon's place or beside it.
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("userHeader"));
  header->setFixedHeight(70);
  auto* photo = new QVImageView(viewUitily, header);
  photo->setObjectName(QStringLiteral("photoImageView"));
  photo->setGeometry(0, 4, 56, 56);
  auto* icon = new QLabel(header);
  icon->setObjectName(QStringLiteral("iconImageView"));
  icon->setGeometry(62, 4, 16, 16);
  auto* name = new QLabel(header);
  name->setObjectName(QStringLiteral("nameTextField"));
  name->setGeometry(80, 2, 120, 20);
  name->setTextFormat(Qt::PlainText);
  auto* mood = new QLineEdit(header);
  mood->setObjectName(QStringLiteral("userMoodTextField"));
  mood->setGeometry(62, 24, 138, 22);
  // Edited by a click only: keys typed into a window just opened are not
  // meant for it.
  mood->setFocusPolicy(Qt::ClickFocus);
  auto* balance = new QLabel(header);
  balance->setObjectName(QStringLiteral("balanceTextField"));
  balance->setGeometry(62, 48, 80, 20);
  mHermit = textButton(header, QStringLiteral("hermitButton"), QString());
  mHermit->setGeometry(146, 46, 54, 24);
  mHermit->hide();
  // Return ends editing by dropping focus. The mood field is the receiver context, so the
  // connection goes with it.
  connect(mood, &QLineEdit::returnPressed, mood, [mood] { mood->clearFocus(); });
  return header;
}

QWidget* RoomWindow::buildMicArea(IMainLoop& loop) {
  mMicArea = new QMWhiteBaseVIew;
  mMicArea->setObjectName(QStringLiteral("testView"));
  // Three video slots fit: left edges at 8, 8 + pitch and 8 + 2·pitch, and the last one ends at 8
  // + 2·pitch + kVideoWidth, plus an 8-px margin. In height, the manager buttons end at 8 +
  // kVideoHeight + 6 + 28 + 26, leaving 4 px of the 64 added.
  mMicArea->setFixedSize(8 + 2 * kMicPitch + kVideoWidth + 8, 8 + kVideoHeight + 64);
  for (int index = 1; index <= C::kMicCount; ++index) {
    RoomMicWidgets& mic = mMics[static_cast<std::size_t>(index - 1)];
    const QString n = QString::number(index);
    mic.video = new QVShowVideoView(
        loop, [this] { return mController != nullptr ? mController->videoSwitches() : VideoSwitches{}; }, mMicArea);
    mic.video->setObjectName(QStringLiteral("showVideoView") + n);
    mic.handle = new QMHandleEventsView(mic.video);
    mic.handle->setObjectName(QStringLiteral("handleView") + n);
    mic.handle->setGeometry(0, 0, kVideoWidth, kVideoHeight);
    // The handle covers the whole video and reports clicks to this window, which turns them into
    // mic numbers through micOfHandle.
    mic.handle->setDelegate(this);
    mic.speakerImage = new QLabel(mMicArea);
    mic.speakerImage->setObjectName(QStringLiteral("spearkerImageView") + n);
    mic.speakerImage->setPixmap(QPixmap(applicationImagePath(QStringLiteral("Default_user_photo")))
                                    .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    mic.speakerName = new QLabel(mMicArea);
    mic.speakerName->setObjectName(QStringLiteral("speakerNameField") + n);
    // A speaker's name is whatever its owner typed.
    mic.speakerName->setTextFormat(Qt::PlainText);
    mic.videoSwitch = imageButton(mMicArea, QStringLiteral("micStateButton") + n, C::kVideoOpenImage, QSize(24, 22));
    mic.audioSwitch =
        imageButton(mMicArea, QStringLiteral("micAudioStateButton") + n, C::kAudioOpenImage, QSize(24, 22));
    // The tag is read at click time and is the mic number that switchMicAudioState receives.
    mic.audioSwitch->setProperty("tag", index);
    mic.networkState =
        imageButton(mMicArea, QStringLiteral("networkStateButton") + n, "Icon_network0.png", QSize(24, 22));
    mic.take = textButton(mMicArea, QStringLiteral("takeMicButton") + n, QStringLiteral("上麦"));
    mic.back = textButton(mMicArea, QStringLiteral("backMicButton") + n, QStringLiteral("下麦"));
    mic.close = textButton(mMicArea, QStringLiteral("closeMicButton") + n, QStringLiteral("关麦"));
    for (QPushButton* button : {mic.take, mic.back, mic.close}) {
      // Mic 2's buttons carry kManagerButtonTagBase + 2. They stay disabled until
      // setManagerButtons enables them.
      button->setProperty("tag", C::kManagerButtonTagBase + index);
      button->setEnabled(false);
    }
    placeMic(index, 8 + (index - 1) * kMicPitch);

    connect(mic.videoSwitch, &QPushButton::clicked, this, [this, index] {
      tell([index](C& c) { c.switchMicState(index); });
    });
    QPushButton* audio = mic.audioSwitch;
    connect(audio, &QPushButton::clicked, this, [this, audio] {
      tell([audio](C& c) { c.switchMicAudioState(audio->property("tag").toInt()); });
    });
    const auto manager = [this](QPushButton* button, void (C::*action)(int)) {
      connect(button, &QPushButton::clicked, this, [this, button, action] {
        tell([button, action](C& c) { (c.*action)(button->property("tag").toInt()); });
      });
    };
    manager(mic.take, &C::takeMic);
    manager(mic.back, &C::backMic);
    manager(mic.close, &C::closeMic);
  }
  return mMicArea;
}

void RoomWindow::placeMic(int index, int left) {
  RoomMicWidgets& mic = mMics[static_cast<std::size_t>(index - 1)];
  const int top = 8;
  const int row = top + kVideoHeight + 6;
  mic.video->setGeometry(left, top, kVideoWidth, kVideoHeight);
  mic.speakerImage->setGeometry(left, row + 1, 20, 20);
  // The status row starts 6 px under the video. The three 24-px indicators sit 28 px apart, at
  // +160, +188 and +216.
  mic.speakerName->setGeometry(left + 24, row, 130, 22);
  mic.videoSwitch->move(left + 160, row);
  mic.audioSwitch->move(left + 188, row);
  mic.networkState->move(left + 216, row);
  const int buttons = row + 28;
  // Three buttons with two 4-px gaps; the integer division keeps 3·width + 8 within kVideoWidth.
  const int width = (kVideoWidth - 8) / 3;
  mic.take->setGeometry(left, buttons, width, 26);
  mic.back->setGeometry(left + width + 4, buttons, width, 26);
  mic.close->setGeometry(left + 2 * (width + 4), buttons, width, 26);
}

QWidget* RoomWindow::buildSpeakingRow() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("speakingRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  mApplyMic = imageButton(row, QStringLiteral("appleMicButton"), C::kApplyImage, QSize(88, 30));
  layout->addWidget(mApplyMic);
  mSpeakerType = new QComboBox;
  mSpeakerType->setObjectName(QStringLiteral("speakerTypePopUpButton"));
  // Modes 0, 1 and 2.
  mSpeakerType->addItems({QStringLiteral("唱歌"), QStringLiteral("聊天"), QStringLiteral("放歌")});
  // setCurrentIndex emits no activated, so the default mode is not reported back.
  mSpeakerType->setCurrentIndex(C::kModeChat);
  layout->addWidget(mSpeakerType);
  layout->addSpacing(12);
  mMicrophoneMute = imageButton(row, QStringLiteral("microphoneMuteButton"), C::kMicrophoneImage, QSize(26, 26));
  mMicrophoneVolume = volumeSlider(QStringLiteral("microphoneVolumeSlider"));
  mSoundMute = imageButton(row, QStringLiteral("soundMuteButton"), C::kSoundImage, QSize(26, 26));
  mVolume = volumeSlider(QStringLiteral("volumeSlider"));
  layout->addWidget(mMicrophoneMute);
  layout->addWidget(mMicrophoneVolume);
  layout->addWidget(mSoundMute);
  layout->addWidget(mVolume);
  layout->addStretch(1);
  mSwitchAvs = textButton(row, QStringLiteral("switchAvsButton"), QStringLiteral("线路"));
  layout->addWidget(mSwitchAvs);

  connect(mApplyMic, &QPushButton::clicked, this, [this] { tell([](C& c) { c.appleMic(); }); });
  connect(mSpeakerType, &QComboBox::activated, this, [this](int mode) {
    tell([mode](C& c) { c.switchSpeakerType(mode); });
  });
  connect(mMicrophoneMute, &QPushButton::clicked, this, [this] {
    tell([](C& c) { c.switchMicrophoneMuteSoundState(); });
  });
  connect(mMicrophoneVolume, &QSlider::valueChanged, this, [this] {
    // valueChanged fires for the program's writes too; mSettingSlider, set in setVolumeOf, keeps
    // those from reaching the controller.
    if (!mSettingSlider) tell([](C& c) { c.switchMicrophoneVolume(); });
  });
  connect(mSoundMute, &QPushButton::clicked, this, [this] { tell([](C& c) { c.switchMuteSoundState(); }); });
  connect(mVolume, &QSlider::valueChanged, this, [this] {
    if (!mSettingSlider) tell([](C& c) { c.switchVolume(); });
  });
  connect(mSwitchAvs, &QPushButton::clicked, this, [this] { tell([](C& c) { c.showAvsNetworkView(); }); });
  return row;
}

// IRoomWindowView.

std::shared_ptr<QVVideoFrameSlot> RoomWindow::videoFrameSlot(int index) { return mic(index).video->frameSlot(); }

void RoomWindow::useOneMicLayout() {
  const auto one = movedControls(mMics[0]);
  const auto two = movedControls(mMics[1]);
  // Each of mic 1's controls takes the geometry (position and size) of its counterpart in mic 2,
  // so mic 1 moves one pitch to the right.
  for (std::size_t i = 0; i < one.size(); ++i) one[i]->setGeometry(two[i]->geometry());
  // Mics 2 and 3 are then hidden completely, including the controls whose places mic 1 now uses.
  for (const RoomMicWidgets* hidden : {&mMics[1], &mMics[2]}) {
    for (QWidget* widget : movedControls(*hidden)) widget->hide();
  }
}

void RoomWindow::reInitVideoView(int index, const std::shared_ptr<QVMicInfoItem>& item) {
  mic(index).video->reInitDrawValuesWithMicInfoItem(item);
}

void RoomWindow::setVideoViewMic(int index, const std::shared_ptr<QVMicInfoItem>& item) {
  mic(index).video->setMicInfoItem(item);
}

void RoomWindow::updateShowVideoType(int index) { mic(index).video->updateShowVideoType(); }

void RoomWindow::setSpeakerName(int index, const std::string& name) { mic(index).speakerName->setText(text(name)); }

void RoomWindow::setManagerButtons(int index, const MicManagerButtons& enabled) {
  const RoomMicWidgets& m = mic(index);
  m.take->setEnabled(enabled.take);
  m.back->setEnabled(enabled.back);
  m.close->setEnabled(enabled.close);
}

void RoomWindow::setMicVideoImage(int index, const std::string& image) { showImage(mic(index).videoSwitch, image); }

void RoomWindow::setMicAudioImage(int index, const std::string& image) { showImage(mic(index).audioSwitch, image); }

void RoomWindow::setNetworkImage(int index, const std::string& image) {
  // Index 0 is the window's own indicator; any other index is a mic's.
  showImage(index == 0 ? mNetworkState : mic(index).networkState, image);
}

void RoomWindow::setRecvTotalText(int counter, const std::string& value) {
  // at() throws for a counter outside the label array.
  mRecvTotals.at(static_cast<std::size_t>(counter))->setText(text(value));
}

void RoomWindow::setApplyMicImage(const std::string& image) { showImage(mApplyMic, image); }

float RoomWindow::volumeOf(const QSlider* slider) { return static_cast<float>(slider->value()) / 100.0F; }

void RoomWindow::setVolumeOf(QSlider* slider, float volume) {
  mSettingSlider = true;
  // The value is rounded, not truncated: 0.456 becomes 46. Values outside 0–1 are clamped by the
  // slider's range.
  slider->setValue(static_cast<int>(std::lround(volume * 100.0F)));
  mSettingSlider = false;
}

float RoomWindow::playbackVolume() const { return volumeOf(mVolume); }

void RoomWindow::setPlaybackVolume(float volume) { setVolumeOf(mVolume, volume); }

void RoomWindow::setSoundMuteImage(const std::string& image) { showImage(mSoundMute, image); }

float RoomWindow::microphoneVolume() const { return volumeOf(mMicrophoneVolume); }

void RoomWindow::setMicrophoneVolume(float volume) { setVolumeOf(mMicrophoneVolume, volume); }

void RoomWindow::setMicrophoneMuteImage(const std::string& image) { showImage(mMicrophoneMute, image); }

void RoomWindow::setHermitButton(const std::optional<std::pair<std::string, std::string>>& imageAndTitle) {
  // No value hides the button; otherwise the image and the title are set before it is shown.
  if (!imageAndTitle) {
    mHermit->hide();
    return;
  }
  showImage(mHermit, imageAndTitle->first);
  mHermit->setText(text(imageAndTitle->second));
  mHermit->show();
}

void RoomWindow::showWindowTitle(const std::string& title) {
  mTitle = text(title);
  showTitle();
}

void RoomWindow::showTitle() {
  // With a badge of 3 and the title "Room", this shows "(3) Room"; with no badge, the title shows
  // alone.
  setWindowTitle(mBadge ? QStringLiteral("(%1) %2").arg(*mBadge).arg(mTitle) : mTitle);
}

void RoomWindow::setBadgeCount(std::optional<std::int64_t> count) {
  mBadge = count;
  showTitle();
}

ChatWebView* RoomWindow::chatView(ChatDocumentKind kind) const {
  switch (kind) {
    case ChatDocumentKind::kPublic: return mPublicChat;
    case ChatDocumentKind::kPrivate: return mPrivateChat;
    case ChatDocumentKind::kLoudSpeak: break;
  }
  // The loudspeaker strip is also the fallback for any kind that the switch does not list.
  return mLoudSpeak;
}

void RoomWindow::loadChatDocument(ChatDocumentKind kind, const std::string& emptyDocument,
                                  const std::vector<std::string>& fragments) {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(fragments.size()));
  for (const std::string& fragment : fragments) lines << text(fragment);
  // showLog takes the empty document and all fragments together, replacing what the view showed
  // before.
  chatView(kind)->chatPage()->showLog(text(emptyDocument), lines);
}

void RoomWindow::appendChatFragment(ChatDocumentKind kind, const std::string& fragment, std::size_t cut) {
  chatView(kind)->chatPage()->appendLine(text(fragment), static_cast<int>(cut));
}

void RoomWindow::setRecentUsers(const std::vector<std::string>& titles, int selected) {
  // The blocker silences the index changes from clear and addItem, so rebuilding the list calls
  // nothing in the controller.
  const QSignalBlocker quiet(mRecentUsers);
  mRecentUsers->clear();
  for (const std::string& title : titles) mRecentUsers->addItem(text(title));
  mRecentUsers->setCurrentIndex(selected);
}

void RoomWindow::setMainSplitPosition(int position) { mMainSplit->setDividerPosition(position); }

void RoomWindow::clearFirstResponder() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

void RoomWindow::closeWindow() {
  // Presses on a video arriving after this reach no delegate.
  for (RoomMicWidgets& m : mMics) m.handle->setDelegate(nullptr);
  mManagePanel->close();
  mUserListView->userInfoPanel()->close();
  // A message written for this room would go nowhere once it is left.
  if (mInputView != nullptr) mInputView->closeLoudSpeakComposer();
  // From here on, a close event no longer reports to the controller; the window is only hidden.
  mClosing = true;
  hide();
}

void RoomWindow::showMusicWindow() {
  QWidget* music = mMusicWindow ? mMusicWindow() : nullptr;
  if (music == nullptr) return;
  // The window is reparented as a tool window so that it stays over this room window. It is
  // remembered so that closeMusicWindow can detach it again.
  if (music->parentWidget() != this) music->setParent(this, Qt::Tool);
  music->show();
  music->raise();
  mShownMusicWindow = music;
}

void RoomWindow::closeMusicWindow() {
  QWidget* music = mShownMusicWindow;
  mShownMusicWindow = nullptr;
  if (music == nullptr) return;
  // The pointer is cleared before the window is touched, so a second call does nothing.
  if (music->parentWidget() == this) music->setParent(nullptr, Qt::Tool);
  music->close();
}

RoomInputView* RoomWindow::installInput(const QMFaceContext& faces, QMFaceListViewController& facePanel) {
  // The input is made once; later calls return the same view.
  if (mInputView == nullptr) mInputView = new RoomInputView(this, mInputArea, *mViewUitily, faces, facePanel);
  return mInputView;
}

IRoomInputView* RoomWindow::inputView() { return mInputView; }

void RoomWindow::closeEvent(QCloseEvent* event) {
  if (!mClosing) {
    // A close by the user, through the title bar or the leave button, goes to mUserClose when it
    // is set and to closeRoomView otherwise. The event is accepted in every case.
    if (mUserClose) {
      mUserClose();
    } else {
      tell([](C& c) { c.closeRoomView(); });
    }
  }
  event->accept();
}

void RoomWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool minimized = isMinimized();
  // Reported only on the change from minimized to not minimized; other state changes just record
  // the new state.
  if (mWasMinimized && !minimized) tell([](C& c) { c.windowDidDeminiaturize(); });
  mWasMinimized = minimized;
}

void RoomWindow::mousePressEvent(QMouseEvent* event) {
  // Only presses that no child widget takes reach the window. The controller hears of them before
  // the base class handles the press.
  tell([](C& c) { c.backgroundClicked(); });
  QMainWindow::mousePressEvent(event);
}

// The hall's controller.

namespace {

// The hosts the chat logs may load pictures from: the service's picture
// hosts and the face server.
QStringList pictureHostsOf(const QVSession& session, const YXTextContext& context) {
  const QVImageHosts hosts = session.imageHosts();
  QStringList names;
  for (const std::string* host : {&hosts.stockImage, &hosts.uploadedPhoto, &hosts.activityImage,
                                  &hosts.oldRoomPicture, &hosts.emotionImage}) {
    // Host names are compared in lower case, so they are lowered here.
    names << QString::fromStdString(*host).toLower();
  }
  const QUrl faces(QString::fromStdString(context.emotionImageServer));
  if (!faces.host().isEmpty()) {
    // A face server URL with an explicit port, such as 8080, adds "host:8080"; without a port only
    // the host is added. A URL with no host adds nothing.
    names << (faces.port() == -1 ? faces.host() : faces.host() + QLatin1Char(':') + QString::number(faces.port()));
  }
  return names;
}

}  // namespace

RoomWindowController::RoomWindowController(BaseWindowServices services, RoomWindowEnvironment environment,
                                           Seams seams)
    : mTextContext(environment.textContext != nullptr
                       ? nullptr
                       : std::make_unique<YXTextContext>(YXTextContext{
                             mFonts, artDir().toStdString(),
                             QVImageHosts::url(environment.session->imageHosts().emotionImage, "")})),
      mWindow(std::make_unique<RoomWindow>(
          *services.loop, *services.viewUitily, std::move(seams.musicWindow),
          QUrl::fromLocalFile(artDir() + QStringLiteral("/app/")),
          pictureHostsOf(*environment.session,
                         environment.textContext != nullptr ? *environment.textContext : *mTextContext))),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()) {
  if (environment.textContext == nullptr) environment.textContext = mTextContext.get();
  if (environment.paths == nullptr) environment.paths = &defaultPaths();
  // Defaults fill only the gaps the caller left; the window itself shows the unread badge.
  if (environment.unreadBadge == nullptr) environment.unreadBadge = mWindow.get();
  if (seams.makeSwitchAvsWindow) {
    // The window becomes the first argument of the stored maker.
    environment.makeSwitchAvsWindow = [make = std::move(seams.makeSwitchAvsWindow), window = mWindow.get()] {
      return make(window);
    };
  }
  environment.userListView = mWindow->userListView();
  environment.managePanelView = mWindow->managePanel();
  // The input is installed only when faces, face panel and input services are all present;
  // otherwise no input view exists and the attach step below is skipped.
  if (seams.faces != nullptr && seams.facePanel != nullptr && environment.inputServices != nullptr) {
    mWindow->installInput(*seams.faces, *seams.facePanel);
    environment.faces = seams.faces;
    if (!environment.runCommand) environment.runCommand = runCommandLine;
  }
  // Copied before `services` and `environment` are moved into the controller, because the input
  // attachment still needs them.
  const BaseWindowServices windowServices = services;
  QVSession* session = environment.session;
  IRoomInputServices* inputServices = environment.inputServices;
  mController = std::make_unique<QMRoomWindowController>(mSheets, std::move(services), *mWindow,
                                                        std::move(environment));
  // The window is attached before the input and before the load hooks run, so gestures and drawing
  // calls reach the controller from the start.
  mWindow->attach(mController.get());
  if (RoomInputView* input = mWindow->roomInputView(); input != nullptr && mController->input() != nullptr) {
    QMRoomWindowController* controller = mController.get();
    input->attach({controller->input(), session, inputServices, windowServices,
                   [controller](const std::string& text) { controller->addTipView(text); }});
  }
  mController->awakeFromNib();
  mController->windowDidLoad();
}

RoomWindowController::~RoomWindowController() {
  // The room is closed while every view is still attached. Then the input and the window are
  // detached, and the controller is destroyed before the window it references.
  mController->closeRoomView();
  if (RoomInputView* input = mWindow->roomInputView()) input->attach({});
  mWindow->attach(nullptr);
  mController.reset();
  mWindow.reset();
}

}  // namespace qv::ui
