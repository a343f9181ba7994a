/*
 * Drives the loudspeaker composer: the view reports the segment choice, face picks, text edits and
 * the send press, and the controller answers with the price, the remaining-count label, faces and
 * the send button's state. windowDidLoad starts on the big kind and runs the length check once.
 * sendLoudSpeak turns the message into text with face codes and hands it to the sender. When the
 * immediate result is kSent, mSending is set and sending is disabled until sendAnswered either
 * re-enables it on a refusal or closes the composer.
 */
#include "ui/core/input/QMSendLoudSpeakWindowController.h"

#include <algorithm>
#include <utility>

#include "client/model/QVUtf16.h"

namespace qv::ui {

namespace {

constexpr int kSmallSegment = 0;

// Segment 0 gives the small kind (4); every other value, 1 or an unexpected one, gives the big
// kind (5).
std::int32_t typeOfSegment(int segment) {
  return segment == kSmallSegment ? QMSendLoudSpeakWindowController::kSmallLoudSpeaker
                                  : QMSendLoudSpeakWindowController::kBigLoudSpeaker;
}

}  // namespace

QMSendLoudSpeakWindowController::QMSendLoudSpeakWindowController(ISheetWindow& window, BaseWindowServices services,
                                                                 ILoudSpeakComposerView& view,
                                                                 ILoudSpeakerSender& sender,
                                                                 const QMFaceContext& faces)
    : QMBaseWindowController(window, std::move(services)), mView(view), mSender(sender), mFaces(faces) {}

void QMSendLoudSpeakWindowController::windowDidLoad() {
  // The kind is set without reading the segment control; sendLoudSpeak reads the control again
  // before sending.
  mLoudSpeakType = kBigLoudSpeaker;
  mView.setPriceText(std::string(kBigPrice));
  // Runs the length check once so the label shows before any typing, e.g. "还可以输入50个字" for an empty
  // message.
  textDidChange();
}

void QMSendLoudSpeakWindowController::segmentedControlAction() {
  mLoudSpeakType = typeOfSegment(mView.selectedSegment());
  mView.setPriceText(std::string(mLoudSpeakType == kSmallLoudSpeaker ? kSmallPrice : kBigPrice));
}

void QMSendLoudSpeakWindowController::showFaceListView() { mView.showFacePanel(); }

void QMSendLoudSpeakWindowController::faceListViewSelectedKeyString(const std::string& address) {
  // The count is read from the view each time, so with three faces already present the panel
  // closes and nothing is added.
  if (static_cast<std::size_t>(numCurrentInputFace()) >= kMaxFaces) {
    mView.closeFacePanel();
    return;
  }
  // The table is local and every face of it has its picture bundled: the
  // address only names the face, nothing is fetched.
  if (const std::optional<QMFaceAttachment> face =
          faceAttachmentForAddress(mFaces, address, QMFaceAttachment::kPngType, kFaceSize)) {
    mView.appendFace(*face);
  }
  mView.closeFacePanel();
  // Re-checks the length and refreshes the count now that the message has changed.
  textDidChange();
}

void QMSendLoudSpeakWindowController::textDidChange() {
  const QMInputText input = mView.inputText();
  // The length is counted in UTF-16 units, the same unit deleteTextFrom takes.
  std::size_t length = utf16::length(input.text);
  if (length > kMaxLength) {
    // length becomes the cut position limitedLength returns, so the label counts from what stays
    // after the tail is deleted.
    length = limitedLength(input.text, kMaxLength);
    mView.deleteTextFrom(length);
  }
  mView.setWordNumText("还可以输入" + std::to_string(kMaxLength - length) + "个字");
}

std::int32_t QMSendLoudSpeakWindowController::numCurrentInputFace() {
  const QMInputText input = mView.inputText();
  // Only attachments that hold a value count as faces.
  const auto faces = std::ranges::count_if(input.attachments, [](const auto& name) { return name.has_value(); });
  // Cached so num() reports the last count.
  mNum = static_cast<std::int32_t>(faces);
  return mNum;
}

void QMSendLoudSpeakWindowController::sendLoudSpeak() {
  const QMInputText input = mView.inputText();
  // An empty text is refused before the kind or content is worked out.
  if (input.text.empty()) {
    addTipView(std::string(kEmptyContentTip));
    return;
  }
  // The kind follows the control at send time even if segmentedControlAction never ran.
  mLoudSpeakType = typeOfSegment(mView.selectedSegment());
  const std::string content = textWithFaceCodes(input, mFaces.faces);
  // Only faces the table does not know: nothing would be left to send.
  if (content.empty()) {
    addTipView(std::string(kEmptyContentTip));
    return;
  }
  const int result = mSender.SendLoudSpeaker(mLoudSpeakType, std::nullopt, content);
  // Only kSent disables sending; any other result leaves the button enabled and shows a tip only
  // when tipForSendResult knows the code.
  if (result == kSent) {
    mSending = true;
    mView.setSendEnabled(false);
  } else if (const std::optional<std::string> tip = tipForSendResult(result)) {
    addTipView(*tip);
  }
}

void QMSendLoudSpeakWindowController::sendAnswered(const std::optional<std::string>& refusal) {
  // std::exchange clears the flag and yields whether a send was waiting; a refusal always shows
  // and re-enables, but the composer closes only for a send this controller made.
  const bool sending = std::exchange(mSending, false);
  if (refusal) {
    mView.setSendEnabled(true);
    addTipView(*refusal);
  } else if (sending) {
    mView.closeComposer();
  }
}

std::optional<std::string> QMSendLoudSpeakWindowController::tipForSendResult(int result) {
  // kSent and unknown codes map to none, so sendLoudSpeak shows nothing for them.
  switch (result) {
    case 1001:
      return "无法连接网络，请配置您的网络重新尝试！";
    case 1002:
      return "[警告]：系统过滤，你发送的信息含有非法字符，请重新输入！";
    case 1003:
      return "您目前还是游客，请登录后重试！";
    case 1004:
      return "您当前为隐身状态，请取消隐身后再进行此操作！";
    default:
      return std::nullopt;
  }
}

}  // namespace qv::ui
