/*
 * Decides what a mic's video view shows and keeps that up to date. micVideoSituation reads the mic
 * and the outside switches at one moment, showVideoTypeFor turns that into a type, and
 * presentationOf turns the type into what is drawn. Engine threads copy pictures into the frame
 * slot, whose arrival handler posts at most one pictureArrived task at a time to the main loop.
 * That task marks the view as showing and restarts a two-second timer that falls back to waiting.
 * Redraws are merged through queueRedraw, and posted tasks hold mAlive weakly so they do nothing
 * once the state is gone.
 */
#include "ui/core/video/QVShowVideoState.h"

#include "client/model/QVMicInfoItem.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUserItem.h"
#include "client/platform/MainLoop.h"

namespace qv::ui {

namespace {

// Key of the no-picture timer: cancelling by this key before each post keeps at most one timer
// pending per state.
constexpr char kNoPictureKey[] = "noPicture";

// Types 2 and 4 come from the mic's situation, so pictures and the timer must not replace them.
bool isKeptType(ShowVideoType type) {
  return type == ShowVideoType::noSpeaker || type == ShowVideoType::notReceived;
}

}  // namespace

MicVideoSituation micVideoSituation(const QVMicInfoItem* mic, const VideoSwitches& switches) {
  MicVideoSituation situation;
  situation.receiveVideo = switches.receiveVideo;
  situation.roomHasVideo = switches.roomHasVideo;
  if (mic == nullptr) return situation;
  situation.localVideoOpen = mic->localVideoOpenState();
  const auto speaker = mic->speakerUserItem();
  // With no speaker item, ID 0 is tested instead.
  situation.speakerIsPlaceholder = QVUitilyText::isNotUserItem(speaker ? speaker->ID() : 0);
  situation.micOpen = mic->getMicStateOpenState();
  // Example: soundOnlyMic 2 and micIndex 2 give sound only, while soundOnlyMic 0 never matches,
  // even a mic whose index is 0.
  situation.soundOnly = switches.soundOnlyMic != 0 && mic->micIndex() == switches.soundOnlyMic;
  return situation;
}

ShowVideoType showVideoTypeFor(const MicVideoSituation& situation) {
  // A speaker without a camera never sends a picture: nothing to wait for.
  if (!situation.receiveVideo || !situation.roomHasVideo || !situation.localVideoOpen || situation.soundOnly) {
    return ShowVideoType::notReceived;
  }
  // Example: video received and watched with a real speaker gives noSpeaker if the mic is closed,
  // else waiting.
  if (situation.speakerIsPlaceholder || !situation.micOpen) return ShowVideoType::noSpeaker;
  return ShowVideoType::waiting;
}

VideoPresentation presentationOf(ShowVideoType type) {
  switch (type) {
    case ShowVideoType::picture:
      return {.showPicture = true, .spinning = false};
    case ShowVideoType::waiting:
      return {.showPicture = false, .spinning = true};
    case ShowVideoType::noSpeaker:
    case ShowVideoType::notReceived:
      break;
  }
  // Types 2 and 4 draw neither a picture nor a spinner.
  return {};
}

QVShowVideoState::QVShowVideoState(IMainLoop& loop, std::function<VideoSwitches()> switches,
                                   std::function<void()> redraw)
    : mLoop(loop), mSwitches(std::move(switches)), mRedraw(std::move(redraw)) {
  // Runs on the engine thread, under the slot's lock: it only queues. The
  // handler is detached before this object goes, so `this` stays valid in it.
  mSlot->setArrivalHandler([this, alive = std::weak_ptr(mAlive)] {
    // exchange returns the old flag: true means a task is already queued, so this picture rides on
    // it.
    if (mArrivalQueued.exchange(true)) return;
    mLoop.post([alive] {
      if (auto self = alive.lock()) (*self)->pictureArrived();
    });
  });
}

QVShowVideoState::~QVShowVideoState() {
  // Detached first, so no engine thread can enter the handler once destruction is under way; then
  // pending timer tasks for this state are dropped.
  mSlot->setArrivalHandler({});
  mLoop.cancelAllDelayed(this);
}

void QVShowVideoState::reInitDrawValuesWithMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) {
  mMic = std::move(mic);
  // A black 176x144 buffer replaces any earlier picture, and the slot's generation moves on.
  mSlot->allocate(kInitialWidth, kInitialHeight);
  mType = ShowVideoType::waiting;
  queueRedraw();
}

void QVShowVideoState::setShowVideoType(ShowVideoType type) {
  if (!isKeptType(mType)) mType = type;
  queueRedraw();
}

void QVShowVideoState::updateShowVideoType() {
  const VideoSwitches switches = mSwitches ? mSwitches() : VideoSwitches{};
  mType = showVideoTypeFor(micVideoSituation(mMic.get(), switches));
  queueRedraw();
}

void QVShowVideoState::pictureArrived() {
  // Cleared first: a picture copied in from now on queues a task of its own.
  mArrivalQueued.store(false);
  if (!isKeptType(mType)) mType = ShowVideoType::picture;
  mLoop.cancelDelayed(this, kNoPictureKey);
  // Example: pictures every 40 ms keep pushing the deadline back, and after 2 s with none
  // endPlayAction sets waiting.
  mLoop.postDelayed(this, kNoPictureKey, kNoPictureDelay, [this] { endPlayAction(); });
  if (mRedraw) mRedraw();
}

void QVShowVideoState::queueRedraw() {
  // Several changes before the loop runs give a single redraw.
  if (mRedrawQueued) return;
  mRedrawQueued = true;
  mLoop.post([alive = std::weak_ptr(mAlive)] {
    auto self = alive.lock();
    if (!self) return;
    (*self)->mRedrawQueued = false;
    if ((*self)->mRedraw) (*self)->mRedraw();
  });
}

}  // namespace qv::ui
