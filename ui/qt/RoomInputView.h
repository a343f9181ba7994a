#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/qt/QMFaceListViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextBrowser;

namespace qv::ui {

class QMControlTextView;
class QMGiftListViewController;
class QMSendLoudSpeakWindow;
class QMViewUitily;
class QVImageView;

// Runs `command` as its words (quoted words kept together), without a
// shell; false when it is empty or could not start.
bool runCommandLine(const std::string& command);

// The room window's chat input and the room actions around it, built into
// the window's "inputArea": the tool row ("faceButton", "fontButton",
// "colorButton", the window's "recentUserPopUpButton", "publicCheckBox",
// "sendFlowerButton", "giftButton", "loudSpeakButton", "rechargeButton")
// over the message ("inputTextView") and "sendButton". It drives the
// header, topic and room buttons the window already has, by their names.
// GUI thread only.
class RoomInputView final : public QObject, public IRoomInputView, public QMFaceListViewControllerDelegate {
  Q_OBJECT

 public:
  // What the input needs besides its widgets, once the logic exists.
  struct Attachment {
    RoomInputController* controller = nullptr;
    QVSession* session = nullptr;
    IRoomInputServices* services = nullptr;
    BaseWindowServices windowServices;
    // A tip on the room window.
    std::function<void(const std::string&)> tip;
  };

  static constexpr int kAreaHeight = 84;

  // `window` holds the header widgets and `area` is where the input goes;
  // everything passed must outlive the view.
  RoomInputView(QWidget* window, QWidget* area, QMViewUitily& viewUitily, const QMFaceContext& faces,
                QMFaceListViewController& facePanel);
  ~RoomInputView() override;

  // Null detaches (and closes the pop-ups); the controller must outlive
  // its attachment.
  void attach(Attachment attachment);

  QMControlTextView* inputTextView() const { return mInput; }
  QMGiftListViewController* giftPanel() const { return mGiftPanel.get(); }
  // The composer open now; null when none.
  QMSendLoudSpeakWindow* loudSpeakComposer() const;
  // The composer closes with its room.
  void closeLoudSpeakComposer();
  // The "more" menu as last popped up; null before.
  QMenu* moreMenu() const;

  // IHallHeaderView.
  void setLevelImage(const std::optional<std::string>& name) override;
  void showDefaultPhoto() override;
  void loadPhoto(const std::string& address, std::int32_t saveType) override;
  void setName(const std::string& text) override;
  int levelIconX() const override;
  void setNameX(int x) override;
  void setMood(const std::string& text) override;
  void clearFirstResponder() override;

  // IRoomInputView.
  QMInputText inputText() const override;
  void setInputRefusal(const std::optional<std::string>& reason) override;
  void setInputText(const QMInputText& text) override;
  void deleteInputFrom(std::size_t position) override;
  void appendInputFace(const QMFaceAttachment& face) override;
  void showFacePanel() override;
  void closeFacePanel() override;
  void reloadPublicChat() override;
  void showGiftPanel() override;
  void closeGiftPanel() override;
  void giftPanelBalanceChanged() override;
  void giftPanelListArrived() override;
  void showLoudSpeakComposer() override;
  void loudSpeakAnswered(const std::optional<std::string>& refusal) override;
  void setBalance(std::int64_t balance) override;
  void setTopicText(const std::string& text) override;
  void setSaveRoomImage(const std::string& image) override;
  void copyToClipboard(const std::string& text) override;

  // QMFaceListViewControllerDelegate.
  void faceListViewSelectedKeyString(const std::string& address) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildArea(QWidget* area);
  // A choice made in the input's own controls (the chat target's box, the
  // face and gift panels) gives the keyboard back to the input.
  void giveKeyboardToInput();
  void connectHeader();
  QRect mouseRect(const QWidget* sender) const;
  template <typename Action>
  void tell(Action action);

  QWidget* mWindow;
  QMViewUitily& mViewUitily;
  const QMFaceContext& mFaces;
  QMFaceListViewController& mFacePanel;
  // The process's face panel goes when the application quits, which may be
  // before a room window that the hall still holds.
  QPointer<QMFaceListViewController> mFacePanelAlive;
  Attachment mAttachment;

  QMControlTextView* mInput = nullptr;
  QPushButton* mFaceButton = nullptr;
  QPushButton* mGiftButton = nullptr;
  QComboBox* mRecent = nullptr;
  QCheckBox* mPublic = nullptr;
  // The window's own.
  QVImageView* mPhoto = nullptr;
  QLabel* mIcon = nullptr;
  QLabel* mName = nullptr;
  QLineEdit* mMood = nullptr;
  QLabel* mBalance = nullptr;
  QTextBrowser* mTopic = nullptr;
  QPushButton* mSaveRoom = nullptr;
  QPushButton* mMore = nullptr;
  QPointer<QMenu> mMoreMenu;

  std::unique_ptr<QMGiftListViewController> mGiftPanel;
  // Over the room window, which owns it; deleted when it closes.
  QPointer<QMSendLoudSpeakWindow> mComposer;
  bool mCutting = false;
  bool mSettingMood = false;
};

}  // namespace qv::ui
