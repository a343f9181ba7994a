#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/input/QMFaceAttachment.h"

namespace qv::ui {

// The room manager's loudspeaker request as the composer needs it. The room
// window passes the room manager; tests pass a recorder. Main thread only.
class ILoudSpeakerSender {
 public:
  virtual ~ILoudSpeakerSender() = default;
  // Broadcasts `content` as a small (4) or big (5) loudspeaker; `control` is
  // not used (the manager writes the control string itself). The immediate
  // result: 1 sent, 1001 no network, 1002 a forbidden word, 1003 a guest,
  // 1004 hidden.
  virtual int SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& control,
                              const std::string& content) = 0;
};

// What the composer's logic asks of its window. The Qt window implements
// it; tests record. Main thread only.
class ILoudSpeakComposerView {
 public:
  virtual ~ILoudSpeakComposerView() = default;

  // The kind chosen: 0 the small loudspeaker, 1 the big one.
  virtual int selectedSegment() const = 0;
  virtual void setPriceText(const std::string& text) = 0;
  virtual void setWordNumText(const std::string& text) = 0;
  // The message as written.
  virtual QMInputText inputText() const = 0;
  // Removes the message from UTF-16 position `position` to its end; what
  // stays keeps its faces.
  virtual void deleteTextFrom(std::size_t position) = 0;
  // Appends `face` at the end of the message.
  virtual void appendFace(const QMFaceAttachment& face) = 0;
  // The shared face panel, with the composer as its delegate, at the mouse.
  virtual void showFacePanel() = 0;
  virtual void closeFacePanel() = 0;
  // While a message waits for the server's answer it cannot be sent again.
  virtual void setSendEnabled(bool enabled) = 0;
  // The composer goes.
  virtual void closeComposer() = 0;
};

// The loudspeaker composer: a message of at most 50 characters with at most
// three faces, sent as a small or a big loudspeaker through the room
// manager. Refusals show as tips on the composer's window; the server's
// later answer is handed to it by the room window: a refusal shows there
// and the message may be sent again, an accepted message closes the
// composer (it was paid for; a second press would pay again). Main thread
// only.
class QMSendLoudSpeakWindowController : public QMBaseWindowController {
 public:
  static constexpr std::int32_t kSmallLoudSpeaker = 4;
  static constexpr std::int32_t kBigLoudSpeaker = 5;
  // The room manager's immediate answer when the message went out.
  static constexpr int kSent = 1;
  static constexpr std::size_t kMaxLength = 50;
  static constexpr std::size_t kMaxFaces = 3;
  // How faces show in the message.
  static constexpr YXSize kFaceSize{25, 25};
  static constexpr std::string_view kSmallPrice = "5000z点/条 贵族八折";
  static constexpr std::string_view kBigPrice = "30000z点/条 现价七折";
  static constexpr std::string_view kEmptyContentTip = "发送内容不能为空！";

  // `window`, `view`, `sender` and `faces` must outlive the controller.
  QMSendLoudSpeakWindowController(ISheetWindow& window, BaseWindowServices services, ILoudSpeakComposerView& view,
                                  ILoudSpeakerSender& sender, const QMFaceContext& faces);

  // The big loudspeaker and its price.
  void windowDidLoad();
  // The kind and its price follow the chosen segment.
  void segmentedControlAction();
  void showFaceListView();
  // The face panel's choice: the face's picture address.
  void faceListViewSelectedKeyString(const std::string& address);
  // Keeps the message within its length and shows what is left.
  void textDidChange();
  // The faces in the message now (object characters without a face are
  // not counted).
  std::int32_t numCurrentInputFace();
  void sendLoudSpeak();
  // The server's answer to the message sent: the tip of a refusal, or none
  // when it went out. An answer with nothing sent only shows its tip.
  void sendAnswered(const std::optional<std::string>& refusal);

  std::int32_t loudSpeakType() const { return mLoudSpeakType; }
  // The faces counted last.
  std::int32_t num() const { return mNum; }

  // The tip for an immediate result of the room manager; none for 1 and any
  // other code.
  static std::optional<std::string> tipForSendResult(int result);

 private:
  ILoudSpeakComposerView& mView;
  ILoudSpeakerSender& mSender;
  const QMFaceContext& mFaces;
  std::int32_t mLoudSpeakType = kBigLoudSpeaker;
  std::int32_t mNum = 0;
  // A message went to the room manager and has no answer yet.
  bool mSending = false;
};

}  // namespace qv::ui
