/*
 * Supplies fakes for a room window under test. RecordingRoomServices writes mic, video, audio and
 * speaker requests as lines and answers from public fields; RecordingRoomView keeps the last value
 * each widget was given plus a model of what each chat log shows; RecordingNotices collects
 * private notice texts; and setMics fills the entered room's mics and speakers. The media delegate
 * is the one value read across threads: deliverFrame may run on any thread and reads it under a
 * shared lock, while setMediaDelegate locks exclusively, so replacing or clearing it waits for
 * frames in flight.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/room/QMRoomWindowController.h"
#include "ui/core/room/RoomWindowServices.h"
#include "ui/core/video/QVVideoFrameSlot.h"

namespace qv::ui::testing {

// The two managers as the room window meets them: every request is
// recorded as one line, the answers are the test's, and the media
// delegate is held as the media manager holds it: a frame is handed over
// under a shared lock, and replacing the delegate waits for it.
class RecordingRoomServices final : public IRoomWindowServices {
 public:
  // Stored plainly, without the lock that guards the media delegate.
  void setRoomDelegate(QVRoomWebClientDelegate* delegate) override { roomDelegate = delegate; }
  bool isOnMic() const override { return onMic; }
  bool stopSpeak() override {
    // Recorded, then answered with stopSpeakAnswer, true by default.
    calls.emplace_back("stopSpeak");
    return stopSpeakAnswer;
  }
  std::int32_t appleMic() override {
    calls.emplace_back("appleMic");
    return appleMicAnswer;
  }
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) override {
    // User 5, type 1, index 2 records "manageMic 5 1 2".
    calls.push_back("manageMic " + std::to_string(userID) + " " + std::to_string(type) + " " + std::to_string(index));
    return true;
  }
  std::int32_t ManageMicState(std::uint8_t type, std::int32_t index, bool value) override {
    // The uint8_t type prints as a number, e.g. "ManageMicState 1 2 0".
    calls.push_back("ManageMicState " + std::to_string(type) + " " + std::to_string(index) + " " +
                    (value ? "1" : "0"));
    return manageMicStateAnswer;
  }
  void getAllAvsNetDelay() override { calls.emplace_back("getAllAvsNetDelay"); }

  void setMediaDelegate(QVMediaWebclientMangerDelegate* delegate) override {
    // The exclusive lock waits until every deliverFrame holding the shared lock has returned, so
    // once this returns no frame reaches the old delegate.
    std::unique_lock hold(mDelegateLock);
    mMediaDelegate = delegate;
  }
  QVMediaWebclientMangerDelegate* mediaDelegate() const {
    // Shared, so reading cannot race a replacement.
    std::shared_lock hold(mDelegateLock);
    return mMediaDelegate;
  }
  // Any thread: a frame as the media manager hands it on.
  void deliverFrame(const std::vector<std::uint8_t>& rgb, int width, int height, int index) const {
    // Held across playMicVideo, so frames on several threads may be delivered together while a
    // replacement waits; playMicVideo must not set the media delegate, since this thread already
    // holds the lock.
    std::shared_lock hold(mDelegateLock);
    // With no delegate the frame is dropped.
    if (mMediaDelegate != nullptr) mMediaDelegate->playMicVideo(rgb.data(), width, height, index);
  }
  void openVideoMicOfIndex(std::int32_t micIndex) override { calls.push_back("openVideo " + std::to_string(micIndex)); }
  void closeVideoMicOfIndex(std::int32_t micIndex) override {
    calls.push_back("closeVideo " + std::to_string(micIndex));
  }
  void openAudioMicOfIndex(std::int32_t micIndex) override { calls.push_back("openAudio " + std::to_string(micIndex)); }
  void closeAudioMicOfIndex(std::int32_t micIndex) override {
    calls.push_back("closeAudio " + std::to_string(micIndex));
  }
  void setSpeakerType(int type) override { calls.push_back("setSpeakerType " + std::to_string(type)); }
  // Every value is kept in order, not only the last.
  void setGain(float value) override { gains.push_back(value); }
  float getDefaultAudioInputDeviceVolume() override { return inputVolume; }
  // Stored even when the answer is false, so a later read returns the new volume either way.
  bool setDefaultAudioInputDeviceVolume(float volume) override {
    inputVolume = volume;
    return setInputVolumeAnswer;
  }
  bool miccrophoneIsMute() const override { return microphoneMuted; }
  void setMiccrophoneIsMute(bool mute) override { microphoneMuted = mute; }
  QVCaptureMedia::Devices captureDevices() override { return devices; }

  // Empties `calls` only; `gains` keeps growing.
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

  QVRoomWebClientDelegate* roomDelegate = nullptr;
  std::vector<std::string> calls;
  std::vector<float> gains;
  bool onMic = false;
  bool stopSpeakAnswer = true;
  // A mic application answers kMicRequested unless the test changes it.
  std::int32_t appleMicAnswer = QVRoomWebClientManager::kMicRequested;
  std::int32_t manageMicStateAnswer = QVRoomWebClientManager::kMicRequested;
  float inputVolume = 0.25F;
  bool setInputVolumeAnswer = true;
  bool microphoneMuted = false;
  // Both a camera and a microphone are reported present by default.
  QVCaptureMedia::Devices devices{.camera = true, .microphone = true};

 private:
  // Mutable so the const mediaDelegate() and deliverFrame() can lock it.
  mutable std::shared_mutex mDelegateLock;
  QVMediaWebclientMangerDelegate* mMediaDelegate = nullptr;  // guarded by mDelegateLock
};

// The widgets, as the last thing each was told.
class RecordingRoomView final : public IRoomWindowView {
 public:
  RecordingRoomView() {
    // Every slot is allocated at 176 by 144 before any frame arrives.
    for (auto& slot : frameSlots) {
      slot = std::make_shared<QVVideoFrameSlot>();
      slot->allocate(176, 144);
    }
  }
  // Mics are numbered from 1: mic 1 uses frameSlots[0] and mic 3 frameSlots[2]; mic 0 or 4 makes
  // at() throw std::out_of_range.
  std::shared_ptr<QVVideoFrameSlot> videoFrameSlot(int mic) override { return frameSlots.at(mic - 1); }
  void useOneMicLayout() override { ++oneMicLayouts; }
  // These maps are keyed by mic number and keep only the last value per mic.
  void reInitVideoView(int mic, const std::shared_ptr<QVMicInfoItem>& item) override { reInit[mic] = item; }
  void setVideoViewMic(int mic, const std::shared_ptr<QVMicInfoItem>& item) override { videoMic[mic] = item; }
  // Counts updates per mic rather than keeping a value.
  void updateShowVideoType(int mic) override { ++typeUpdates[mic]; }
  void setSpeakerName(int mic, const std::string& name) override { names[mic] = name; }
  void setManagerButtons(int mic, const MicManagerButtons& enabled) override { buttons[mic] = enabled; }
  void setMicVideoImage(int mic, const std::string& image) override { videoImages[mic] = image; }
  void setMicAudioImage(int mic, const std::string& image) override { audioImages[mic] = image; }
  void setNetworkImage(int mic, const std::string& image) override { networkImages[mic] = image; }
  void setRecvTotalText(int counter, const std::string& text) override { counters[counter] = text; }
  void setApplyMicImage(const std::string& image) override { applyImage = image; }
  float playbackVolume() const override { return volume; }
  void setPlaybackVolume(float value) override { volume = value; }
  void setSoundMuteImage(const std::string& image) override { soundImage = image; }
  float microphoneVolume() const override { return microphone; }
  void setMicrophoneVolume(float value) override { microphone = value; }
  void setMicrophoneMuteImage(const std::string& image) override { microphoneImage = image; }
  void setHermitButton(const std::optional<std::pair<std::string, std::string>>& imageAndTitle) override {
    hermit = imageAndTitle;
  }
  void showWindowTitle(const std::string& text) override { title = text; }
  void setMainSplitPosition(int position) override { splitPosition = position; }
  void clearFirstResponder() override { ++focusCleared; }
  void closeWindow() override { closed = true; }
  void showMusicWindow() override { musicShown = true; }
  void closeMusicWindow() override { musicShown = false; }
  void loadChatDocument(ChatDocumentKind kind, const std::string& emptyDocument,
                        const std::vector<std::string>& fragments) override {
    // A full load counts once, replaces the log's empty document and fragments, then records the
    // text that results.
    ++fullLoads[kind];
    emptyDocuments[kind] = emptyDocument;
    shownFragments[kind].assign(fragments.begin(), fragments.end());
    loads[kind].push_back(shownText(kind));
  }
  // Drops up to `cut` of the oldest fragments, stopping early if the log empties, then adds the
  // new one: shown a, b, c with cut 2 and fragment d leaves c, d.
  void appendChatFragment(ChatDocumentKind kind, const std::string& fragment, std::size_t cut) override {
    std::deque<std::string>& shown = shownFragments[kind];
    // Recorded as asked, even when fewer fragments were there to drop.
    cuts[kind].push_back(cut);
    for (std::size_t n = 0; n < cut && !shown.empty(); ++n) shown.pop_front();
    shown.push_back(fragment);
    loads[kind].push_back(shownText(kind));
  }
  // What a log shows: its empty document with the fragments before the tail.
  std::string shownText(ChatDocumentKind kind) {
    // A log never loaded reads as an empty document, since operator[] inserts an empty string.
    const std::string& empty = emptyDocuments[kind];
    // Split at the last occurrence of the tail marker, so fragments go just before it.
    const std::size_t tail = empty.rfind(QMChatDocument::kTail);
    std::string text = empty.substr(0, tail);
    for (const std::string& fragment : shownFragments[kind]) text += fragment;
    // A document E1 + tail + E2 with fragments x, y shows E1 x y tail E2; with no marker, tail is
    // npos, substr(0, npos) keeps the whole document and the fragments go at its end.
    return text + empty.substr(tail == std::string::npos ? empty.size() : tail);
  }
  bool isMiniaturized() const override { return miniaturized; }
  void setRecentUsers(const std::vector<std::string>& titles, int selected) override {
    // Both the titles and the selected row are replaced together.
    recentTitles = titles;
    recentSelected = selected;
  }

  // One slot per mic, for mics 1 to 3.
  std::array<std::shared_ptr<QVVideoFrameSlot>, 3> frameSlots;
  int oneMicLayouts = 0;
  std::map<int, std::shared_ptr<QVMicInfoItem>> reInit, videoMic;
  std::map<int, int> typeUpdates;
  std::map<int, std::string> names, videoImages, audioImages, networkImages, counters;
  std::map<int, MicManagerButtons> buttons;
  std::string applyImage, soundImage, microphoneImage, title;
  float volume = 0;
  float microphone = 0;
  std::optional<std::pair<std::string, std::string>> hermit;
  int splitPosition = 0;
  int focusCleared = 0;
  bool closed = false;
  bool musicShown = false;
  // What each log shows after every change, whether loaded afresh or added to.
  std::map<ChatDocumentKind, std::vector<std::string>> loads;
  // Counts full loads per log, leaving appends out.
  std::map<ChatDocumentKind, int> fullLoads;
  // Each append's cut, in order.
  std::map<ChatDocumentKind, std::vector<std::size_t>> cuts;
  std::map<ChatDocumentKind, std::string> emptyDocuments;
  std::map<ChatDocumentKind, std::deque<std::string>> shownFragments;
  bool miniaturized = false;
  std::vector<std::string> recentTitles;
  // -1 until setRecentUsers is called.
  int recentSelected = -1;
};

// What the room delegate of the session hears: the private notices.
struct RecordingNotices final : QVRoomStateDelegate {
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    // dynamic_cast gives null both for other message kinds and for a null message, so either is
    // recorded as "(not a notice)" and the count still matches the messages heard.
    const auto* notice = dynamic_cast<const QVPublicNoticeMessageItem*>(message.get());
    texts.push_back(notice != nullptr ? notice->reasonDescription() : "(not a notice)");
  }
  std::vector<std::string> texts;
};

// The entered room's mics as the room manager fills them: a list of
// `entries` (entry 0 is never shown), mic N held by `speakers[N - 1]` (0:
// nobody) when given.
inline void setMics(QVCurrentRoomItem& room, QVSession* session, int entries,
                    const std::vector<std::int64_t>& speakers = {}) {
  // Runs before any mic or speaker is added.
  room.clearUserData();
  for (int index = 0; index < entries; ++index) {
    // Entries are indexed from 0 and all open: 4 entries give indexes 0 to 3, of which mics 1 to 3
    // are shown.
    room.addMicInfoItem(QVMicInfoItem::initWithMicIndex(index, true, QVMicInfoItem::kMicOpenBit, 0, 0, 0, session));
  }
  // speakers[n] sits on mic n + 1: speakers {0, 42} leaves mic 1 without a speaker and puts user
  // 42, named with its mic number, on mic 2.
  for (std::size_t n = 0; n < speakers.size(); ++n) {
    if (speakers[n] == 0) continue;
    auto speaker = std::make_shared<QVUserItem>(session);
    speaker->setID(speakers[n]);
    speaker->setName("麦" + std::to_string(n + 1) + "的人");
    speaker->setMicIndex(static_cast<std::int32_t>(n + 1));
    room.addSpeakerItem(speaker);
  }
}

}  // namespace qv::ui::testing
