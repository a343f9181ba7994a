#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "ui/core/video/QVVideoFrameSlot.h"

namespace qv {
class IMainLoop;
class QVMicInfoItem;
}  // namespace qv

namespace qv::ui {

// What a mic's video view shows.
enum class ShowVideoType : int {
  picture = 0,      // the last picture
  waiting = 1,      // a spinner: the speaker's video is expected
  noSpeaker = 2,    // nothing: nobody speaks on the mic, or it is closed
  notReceived = 4,  // nothing: the user does not receive this video
};

// The switches outside the mic that decide whether its video is received,
// read each time the view updates its type (the room window supplies them).
struct VideoSwitches {
  bool receiveVideo = true;  // the user's "switchVedio" setting
  bool roomHasVideo = true;  // the entered room's video switch
  // The mic (1 to 3) the user speaks on without a camera; 0 for none.
  int soundOnlyMic = 0;
};

// Everything the type depends on, read at one moment.
struct MicVideoSituation {
  bool receiveVideo = false;
  bool roomHasVideo = false;
  bool localVideoOpen = false;        // the user watches this mic
  bool speakerIsPlaceholder = true;   // nobody real speaks on it
  bool micOpen = false;
  bool soundOnly = false;             // its speaker sends no picture
};

// The situation of `mic` under `switches`; a view with no mic yet is one
// whose video is not received.
MicVideoSituation micVideoSituation(const QVMicInfoItem* mic, const VideoSwitches& switches);
// 4 when the video is not received (switched off by the user, the room or for
// this mic) or its speaker sends none, else 2 when nobody real speaks or the
// mic is closed, else 1.
ShowVideoType showVideoTypeFor(const MicVideoSituation& situation);

// What the view draws for a type.
struct VideoPresentation {
  bool showPicture = false;  // the GL view is shown
  bool spinning = false;     // the spinner turns
};
VideoPresentation presentationOf(ShowVideoType type);

// The logic of one mic's video view without the toolkit: its show type, the
// no-picture timer on the client's main loop, and the frame slot that engine
// threads copy pictures into. Every method runs on the main thread except
// setImageBuffer(); whatever a picture changes is done in a task posted to the
// main thread, so the type and the timer are only ever touched there.
class QVShowVideoState {
 public:
  // Without a picture for this long a showing view goes back to waiting.
  static constexpr std::chrono::seconds kNoPictureDelay{2};
  // The buffer the view starts with at each set-up.
  static constexpr int kInitialWidth = 176;
  static constexpr int kInitialHeight = 144;

  // `loop` must outlive the state. `switches` is asked on the main thread at
  // each updateShowVideoType(); `redraw` runs on the main thread whenever
  // what is shown may have changed.
  QVShowVideoState(IMainLoop& loop, std::function<VideoSwitches()> switches, std::function<void()> redraw);
  ~QVShowVideoState();
  QVShowVideoState(const QVShowVideoState&) = delete;
  QVShowVideoState& operator=(const QVShowVideoState&) = delete;

  // Set-up for the room's (new) mic list: keeps `mic`, a black 176x144
  // buffer in the same slot, waiting.
  void reInitDrawValuesWithMicInfoItem(std::shared_ptr<QVMicInfoItem> mic);
  void setMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) { mMic = std::move(mic); }
  const std::shared_ptr<QVMicInfoItem>& micInfoItem() const { return mMic; }

  // Any thread. Copies a picture of the view's mic (see QVVideoFrameSlot for
  // what is dropped). A kept picture re-arms the no-picture timer and turns
  // a waiting view into a showing one, on the main thread.
  void setImageBuffer(std::span<const std::uint8_t> rgb, int height, int width) {
    mSlot->put(rgb, width, height);
  }
  // The slot, for a deliverer that may outlive the view.
  const std::shared_ptr<QVVideoFrameSlot>& frameSlot() const { return mSlot; }

  // The no-picture timer's end: back to waiting, unless 2 or 4.
  void endPlayAction() { setShowVideoType(ShowVideoType::waiting); }
  // `type`, unless the view shows 2 or 4 (only updateShowVideoType leaves
  // those).
  void setShowVideoType(ShowVideoType type);
  // The type from the mic's situation now (see showVideoTypeFor).
  void updateShowVideoType();
  void clearImageBuffer() { mSlot->release(); }

  ShowVideoType showVideoType() const { return mType; }

 private:
  void pictureArrived();
  void queueRedraw();

  IMainLoop& mLoop;
  const std::function<VideoSwitches()> mSwitches;
  const std::function<void()> mRedraw;
  const std::shared_ptr<QVVideoFrameSlot> mSlot = std::make_shared<QVVideoFrameSlot>();
  // Main thread.
  std::shared_ptr<QVMicInfoItem> mMic;
  ShowVideoType mType = ShowVideoType::waiting;
  bool mRedrawQueued = false;
  // Set by an engine thread when it queues the arrival task, cleared by that
  // task: a burst of pictures queues one task.
  std::atomic<bool> mArrivalQueued{false};
  // Posted tasks hold it weakly and do nothing once the state is gone.
  std::shared_ptr<QVShowVideoState*> mAlive = std::make_shared<QVShowVideoState*>(this);
};

}  // namespace qv::ui
