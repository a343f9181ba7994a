#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/room/QMRoomWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QMBaseViews.h"
#include "ui/qt/QMEventViews.h"
#include "ui/qt/QtFontSystem.h"
#include "ui/qt/QtWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabBar;
class QTextBrowser;

namespace qv {
class IMainLoop;
}

namespace qv::ui {

class ChatWebView;
class QMFaceListViewController;
class QMViewUitily;
class QVImageView;
class RoomManagePanel;
class RoomUserListView;
class QVShowVideoView;
class RoomInputView;

// A split view with an identifier, whose divider the user drags only within
// the room window's limits for that identifier.
class RoomSplitView final : public QMBaseSplitView {
  Q_OBJECT

 public:
  RoomSplitView(Qt::Orientation orientation, const QString& identifier, QWidget* parent = nullptr);
  const QString& identifier() const { return mIdentifier; }
  // Puts divider 0 at `position`, as the window does when it opens (the
  // limits hold only for the user's drags).
  void setDividerPosition(int position);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void keepWithinLimits(int position, int index);

  const QString mIdentifier;
  // Where divider 0 goes once the view is laid out; -1 for nowhere.
  int mPendingPosition = -1;
  // Set while the program places the divider.
  bool mPlacing = false;
};

// The widgets of one mic.
struct RoomMicWidgets {
  QVShowVideoView* video = nullptr;
  QMHandleEventsView* handle = nullptr;
  QLabel* speakerImage = nullptr;
  QLabel* speakerName = nullptr;
  QPushButton* videoSwitch = nullptr;
  QPushButton* audioSwitch = nullptr;
  QPushButton* networkState = nullptr;
  QPushButton* take = nullptr;
  QPushButton* back = nullptr;
  QPushButton* close = nullptr;
};

// The room window ("QMRoomWindowController"). Its widgets carry the names
// of the window's outlets: per mic N (1 to 3) "showVideoViewN" with
// "handleViewN" over it, "spearkerImageViewN", "speakerNameFieldN",
// "micStateButtonN", "micAudioStateButtonN", "networkStateButtonN",
// "takeMicButtonN", "backMicButtonN", "closeMicButtonN" (buttons carry their
// tag and image name as the properties "tag" and "imageName"), all on the
// white "testView"; the own line "networkStateButton", "recvTotalNum" and
// "recvTotalNum1" to "recvTotalNum6"; speaking "appleMicButton",
// "speakerTypePopUpButton", "microphoneVolumeSlider",
// "microphoneMuteButton", "volumeSlider", "soundMuteButton",
// "switchAvsButton"; the own header "photoImageView", "iconImageView",
// "nameTextField", "userMoodTextField", "balanceTextField", "hermitButton";
// the room's "saveRoomButton", "topicWebView", "showMoreRoomSettingButton",
// "leaveRoomButton" (a close, as the title bar's);
// the chat "publicChatWebView", "privateChateWebView", "loudspearkWebView"
// and "inputArea" with the "recentUserPopUpButton"; the user list "userListTypeSeg", "userSearchField",
// "userListTableView"; the split views "mainSplitView" (identifier
// "mainSplit") and "splitView1". GUI thread only.
//
// The count of unread private lines shows in front of the title.
class RoomWindow final : public QMainWindow,
                         public IRoomWindowView,
                         public IUnreadBadge,
                         public QMHandleEventsViewDelegate {
  Q_OBJECT

 public:
  // Three mics side by side; the one-mic layout puts mic 1 in the middle.
  static constexpr int kVideoWidth = 240;
  static constexpr int kVideoHeight = 180;
  static constexpr int kMicPitch = 256;
  // The loudspeaker strip grows with its newest line so that the line shows
  // whole: sender, text and the room it came from. The largest height holds
  // a line of the longest loudspeaker text at the window's narrowest; a
  // longer line (the service's own markup) shows from its top.
  static constexpr int kLoudSpeakMinHeight = 48;
  static constexpr int kLoudSpeakMaxHeight = 180;
  // However small the window, the two chat logs together keep this height,
  // the private one at least three lines; the public one may still be
  // dragged down to the divider's lower limit. Small enough that the
  // window's whole minimum fits a 1366x768 screen under a panel.
  static constexpr int kChatLogsMinimumHeight = 160;
  static constexpr int kPrivateChatMinimumHeight = 64;
  // The chat target's box is as wide as this many characters.
  static constexpr int kRecentUserVisibleCharacters = 10;

  // `loop` and `viewUitily` must outlive the window. `musicWindow` answers
  // the shared music window, null while there is none.
  // The chat logs resolve names against `chatBase` (the application's
  // pictures folder, with its "/") and load pictures only from there and
  // from `pictureHosts`.
  RoomWindow(IMainLoop& loop, QMViewUitily& viewUitily, std::function<QWidget*()> musicWindow, const QUrl& chatBase,
             const QStringList& pictureHosts);
  ~RoomWindow() override;

  // Null detaches; the controller must outlive its attachment.
  void attach(QMRoomWindowController* controller);
  // What a close by the user does (the hall leaves the room and calls
  // closeRoomView); by default the controller's closeRoomView.
  void setUserCloseHandler(std::function<void()> handler) { mUserClose = std::move(handler); }

  const RoomMicWidgets& mic(int index) const { return mMics.at(static_cast<std::size_t>(index - 1)); }
  RoomSplitView* mainSplitView() const { return mMainSplit; }
  RoomSplitView* splitView1() const { return mSplit1; }
  // Builds the chat input and room actions into "inputArea"; everything
  // passed must outlive the window.
  RoomInputView* installInput(const QMFaceContext& faces, QMFaceListViewController& facePanel);
  RoomInputView* roomInputView() const { return mInputView; }
  RoomUserListView* userListView() const { return mUserListView; }
  RoomManagePanel* managePanel() const { return mManagePanel; }

  // QMHandleEventsViewDelegate: clicks on a mic's video.
  void handleEventsViewTouchDown(QMHandleEventsView* view) override;
  void handleEventsViewRigthTouchDown(QMHandleEventsView* view, QPoint location) override;
  ChatWebView* chatView(ChatDocumentKind kind) const;

  // IRoomWindowView.
  std::shared_ptr<QVVideoFrameSlot> videoFrameSlot(int mic) override;
  void useOneMicLayout() override;
  void reInitVideoView(int mic, const std::shared_ptr<QVMicInfoItem>& item) override;
  void setVideoViewMic(int mic, const std::shared_ptr<QVMicInfoItem>& item) override;
  void updateShowVideoType(int mic) override;
  void setSpeakerName(int mic, const std::string& name) override;
  void setManagerButtons(int mic, const MicManagerButtons& enabled) override;
  void setMicVideoImage(int mic, const std::string& image) override;
  void setMicAudioImage(int mic, const std::string& image) override;
  void setNetworkImage(int mic, const std::string& image) override;
  void setRecvTotalText(int counter, const std::string& text) override;
  void setApplyMicImage(const std::string& image) override;
  float playbackVolume() const override;
  void setPlaybackVolume(float volume) override;
  void setSoundMuteImage(const std::string& image) override;
  float microphoneVolume() const override;
  void setMicrophoneVolume(float volume) override;
  void setMicrophoneMuteImage(const std::string& image) override;
  void setHermitButton(const std::optional<std::pair<std::string, std::string>>& imageAndTitle) override;
  void showWindowTitle(const std::string& title) override;
  void setMainSplitPosition(int position) override;
  void clearFirstResponder() override;
  void closeWindow() override;
  void showMusicWindow() override;
  void closeMusicWindow() override;
  IRoomInputView* inputView() override;
  void loadChatDocument(ChatDocumentKind kind, const std::string& emptyDocument,
                        const std::vector<std::string>& fragments) override;
  void appendChatFragment(ChatDocumentKind kind, const std::string& fragment, std::size_t cut) override;
  bool isMiniaturized() const override { return isMinimized(); }
  void setRecentUsers(const std::vector<std::string>& titles, int selected) override;

  // IUnreadBadge.
  std::int64_t badgeCount() const override { return mBadge.value_or(0); }
  void setBadgeCount(std::optional<std::int64_t> count) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void build(IMainLoop& loop, QMViewUitily& viewUitily, const QUrl& chatBase, const QStringList& pictureHosts);
  void showTitle();
  QWidget* buildMicArea(IMainLoop& loop);
  QWidget* buildSpeakingRow();
  QWidget* buildHeader(QMViewUitily& viewUitily);
  void placeMic(int index, int left);
  // The mic (1 to 3) of a handle view; 0 for any other view.
  int micOfHandle(const QMHandleEventsView* view) const;
  // Sliders run from 0 to 100.
  static float volumeOf(const QSlider* slider);
  void setVolumeOf(QSlider* slider, float volume);
  template <typename Action>
  void tell(Action action);

  QMRoomWindowController* mController = nullptr;
  std::function<void()> mUserClose;
  const std::function<QWidget*()> mMusicWindow;
  QPointer<QWidget> mShownMusicWindow;
  bool mClosing = false;
  bool mWasMinimized = false;

  std::array<RoomMicWidgets, QMRoomWindowController::kMicCount> mMics;
  std::array<QLabel*, 7> mRecvTotals{};
  QMWhiteBaseVIew* mMicArea = nullptr;
  QPushButton* mNetworkState = nullptr;
  QPushButton* mApplyMic = nullptr;
  QComboBox* mSpeakerType = nullptr;
  QSlider* mMicrophoneVolume = nullptr;
  QPushButton* mMicrophoneMute = nullptr;
  QSlider* mVolume = nullptr;
  QPushButton* mSoundMute = nullptr;
  QPushButton* mSwitchAvs = nullptr;
  QPushButton* mHermit = nullptr;
  RoomSplitView* mMainSplit = nullptr;
  RoomSplitView* mSplit1 = nullptr;
  ChatWebView* mPublicChat = nullptr;
  ChatWebView* mPrivateChat = nullptr;
  ChatWebView* mLoudSpeak = nullptr;
  QComboBox* mRecentUsers = nullptr;
  QString mTitle;
  std::optional<std::int64_t> mBadge;
  QMBaseTableView* mUserList = nullptr;
  QMViewUitily* mViewUitily = nullptr;
  QWidget* mInputArea = nullptr;
  RoomInputView* mInputView = nullptr;
  RoomUserListView* mUserListView = nullptr;
  RoomManagePanel* mManagePanel = nullptr;
  // Set while the program moves a slider.
  bool mSettingSlider = false;
};

// The room window's controller as the hall holds it: the window, its sheets
// and the room logic, made together and gone together.
class RoomWindowController final : public IWindowController {
 public:
  // `musicWindow` answers the shared music window (null while there is
  // none); `makeSwitchAvsWindow` makes the line window over the room window
  // (empty while there is none). Without a text context, paths or unread
  // badge in the environment, the window's own are used: Qt's fonts, the
  // generated pictures and the session's face server, the process's paths,
  // the count in the title.
  struct Seams {
    std::function<QWidget*()> musicWindow;
    std::function<std::unique_ptr<ISwitchAvsWindow>(QWidget* roomWindow)> makeSwitchAvsWindow;
    // The chat input needs both, and the environment's input services;
    // they must outlive the window.
    const QMFaceContext* faces = nullptr;
    QMFaceListViewController* facePanel = nullptr;
  };

  RoomWindowController(BaseWindowServices services, RoomWindowEnvironment environment, Seams seams);
  ~RoomWindowController() override;

  IWindow* window() override { return &mAdapter; }
  void closeRoomView() { mController->closeRoomView(); }

  // The loudspeaker document's hand-over to the next room's window (see
  // QMRoomWindowController).
  const std::optional<std::string>& loudspeakMutString() const { return mController->loudspeakMutString(); }
  void setLoudspeakMutString(std::optional<std::string> text) { mController->setLoudspeakMutString(std::move(text)); }
  std::uint64_t loudSpeakInsertIndex() const { return mController->loudSpeakInsertIndex(); }
  void setLoudSpeakInsertIndex(std::uint64_t index) { mController->setLoudSpeakInsertIndex(index); }
  const std::vector<std::uint64_t>& loudSpeakList() const { return mController->loudSpeakList(); }
  void setLoudSpeakList(std::vector<std::uint64_t> lengths) { mController->setLoudSpeakList(std::move(lengths)); }

  RoomWindow* widget() const { return mWindow.get(); }
  QMRoomWindowController& controller() const { return *mController; }

 private:
  QtFontSystem mFonts;
  std::unique_ptr<YXTextContext> mTextContext;
  std::unique_ptr<RoomWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMRoomWindowController> mController;
};

}  // namespace qv::ui
