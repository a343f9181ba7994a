#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/WindowControllers.h"
#include "ui/core/input/QMSendLoudSpeakWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QMFaceListViewController.h"
#include "ui/qt/QtWindow.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace qv::ui {

class QMControlTextView;
class QMViewUitily;

// The loudspeaker composer's window: the kind ("segment0" small,
// "segment1" big, in "segmentedController"), the message ("textView"), the
// price ("priceTextField"), what may still be typed ("wordNumTextField"),
// the face button ("faceButton"), a check box laid out for room information
// ("addRoomInfo", which nothing reads), the send button ("sendButton") and
// the "closeButton" (as Escape). The logic is
// QMSendLoudSpeakWindowController's; tips show as sheets on this window.
// The room window makes a new one over itself for each press of its
// loudspeaker button and hands it the server's later answer
// (controller().sendAnswered()). It opens with the keyboard in the
// message. GUI thread only.
class QMSendLoudSpeakWindow final : public QWidget,
                                    public ILoudSpeakComposerView,
                                    public QMFaceListViewControllerDelegate {
  Q_OBJECT

 public:
  // Everything passed must outlive the window; `roomWindow`, when given,
  // owns it and has it above itself.
  QMSendLoudSpeakWindow(BaseWindowServices services, QMViewUitily& viewUitily, const QMFaceContext& faces,
                        QMFaceListViewController& facePanel, ILoudSpeakerSender& sender,
                        QWidget* roomWindow = nullptr);
  // Stops being the face panel's delegate.
  ~QMSendLoudSpeakWindow() override;

  QMSendLoudSpeakWindowController& controller() { return *mController; }
  QMControlTextView* textView() const { return mTextView; }
  // What the room window fades in.
  IWindow& windowAdapter() { return mAdapter; }

  // ILoudSpeakComposerView
  int selectedSegment() const override;
  void setPriceText(const std::string& text) override;
  void setWordNumText(const std::string& text) override;
  QMInputText inputText() const override;
  void deleteTextFrom(std::size_t position) override;
  void appendFace(const QMFaceAttachment& face) override;
  void showFacePanel() override;
  void closeFacePanel() override;
  void setSendEnabled(bool enabled) override;
  void closeComposer() override;

  // QMFaceListViewControllerDelegate
  void faceListViewSelectedKeyString(const std::string& address) override;

 private:
  QMFaceListViewController& mFacePanel;
  QButtonGroup* mSegments;
  QMControlTextView* mTextView;
  QLabel* mPrice;
  QLabel* mWordNum;
  QPushButton* mFaceButton;
  QCheckBox* mAddRoomInfo;
  QPushButton* mSendButton;
  QtWindow mAdapter{this};
  QtSheetWindow mSheets{this};
  // Last: it works on everything above.
  std::unique_ptr<QMSendLoudSpeakWindowController> mController;
};

}  // namespace qv::ui
