#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/core/room/QMRoomWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QMBaseViews.h"
#include "ui/qt/QMEventViews.h"
#include "ui/qt/QtWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabBar;
class QTextBrowser;
class QWebEngineView;

namespace qv {
class IMainLoop;
}

namespace qv::ui {

class QMFaceListViewController;
class QMViewUitily;
class QVImageView;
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
// the room's "saveRoomButton", "topicWebView", "showMoreRoomSettingButton";
// the chat "publicChatWebView", "privateChateWebView", "loudspearkWebView"
// and "inputArea"; the user list "userListTypeSeg", "userSearchField",
// "userListTableView"; the split views "mainSplitView" (identifier
// "mainSplit") and "splitView1". GUI thread only.
class RoomWindow final : public QMainWindow, public IRoomWindowView, public QMHandleEventsViewDelegate {
  Q_OBJECT

 public:
  // Three mics side by side; the one-mic layout puts mic 1 in the middle.
  static constexpr int kVideoWidth = 240;
  static constexpr int kVideoHeight = 180;
  static constexpr int kMicPitch = 256;

  // `loop` and `viewUitily` must outlive the window. `musicWindow` answers
  // the shared music window, null while there is none.
  RoomWindow(IMainLoop& loop, QMViewUitily& viewUitily, std::function<QWidget*()> musicWindow);
  ~RoomWindow() override;

  // Null detaches; the controller must outlive its attachment.
  void attach(QMRoomWindowController* controller) { mController = controller; }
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void build(IMainLoop& loop, QMViewUitily& viewUitily);
  QWidget* buildMicArea(IMainLoop& loop);
  QWidget* buildSpeakingRow();
  QWidget* buildHeader(QMViewUitily& viewUitily);
  void placeMic(int index, int left);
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
  QWebEngineView* mPublicChat = nullptr;
  QWebEngineView* mPrivateChat = nullptr;
  QWebEngineView* mLoudSpeak = nullptr;
  QMBaseTableView* mUserList = nullptr;
  QMViewUitily* mViewUitily = nullptr;
  QWidget* mInputArea = nullptr;
  RoomInputView* mInputView = nullptr;
  // Set while the program moves a slider.
  bool mSettingSlider = false;
};

// The room window's controller as the hall holds it: the window, its sheets
// and the room logic, made together and gone together.
class RoomWindowController final : public IWindowController {
 public:
  // `musicWindow` answers the shared music window (null while there is
  // none); `makeSwitchAvsWindow` makes the line window over the room window
  // (empty while there is none).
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

  RoomWindow* widget() const { return mWindow.get(); }
  QMRoomWindowController& controller() const { return *mController; }

 private:
  std::unique_ptr<RoomWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMRoomWindowController> mController;
};

}  // namespace qv::ui
