#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "testbed/local/LocalRoomService.h"

namespace testbed::local {

// A chat text as a client receives it: each face code of the text is one
// U+0002 in the content, and the control string places the face pictures
// by position (UTF-16 units, upper-case hexadecimal).
struct FacedText {
  std::string mstrContent;  // UTF-8
  std::string mstrControl;
};
// Turns the face codes of `astrUtf8` ("/smile", "/rose", ...) into
// placeholders; a text without one gets a single run as long as the text.
FacedText WithFaces(std::string_view astrUtf8);

// Two members who keep one room of the local service lively, so that the
// client has somebody to talk to:
// - 小美 greets whoever enters, in public with a face and on the
//   loudspeaker, answers a private message privately, and, every `aChatter`
//   (when not zero), says something in public or on the loudspeaker;
// - "<b>dave</b>" (markup in his name, shown as text by a sound client)
//   answers a client that speaks to him, in public or in private as he was
//   spoken to, with a face, then gives that client a rose and a flower and
//   thanks him on the loudspeaker.
// Both sit in the room as residents of the room service. Asked to, they also
// keep the room busy (SetBusy), to measure a client in a crowded room.
class CDemoMembers {
 public:
  static constexpr std::int64_t kMei = 5101;
  static constexpr std::int64_t kDave = 5102;
  static constexpr std::uint32_t kRose = 11;

  CDemoMembers(CLocalRoomService& aRoom, std::int64_t ai64RoomId, std::chrono::milliseconds aChatter,
               std::function<void(const std::string&)> aLog);
  ~CDemoMembers();
  CDemoMembers(const CDemoMembers&) = delete;
  CDemoMembers& operator=(const CDemoMembers&) = delete;

  // From now on the two say `auiLinesPerSecond` lines a second in turn, with
  // faces: two in public for each one whispered to `ai64Whispered`. Each
  // line ends in its number ("#12") and is logged as it goes to the room
  // ("busy: line 12 at SECONDS", seconds of the wall clock), so that a
  // measurement can time it to where it shows. Every hundredth line dave
  // also gives `ai64Whispered` a rose and every two hundredth 小美 speaks on
  // the loudspeaker. Zero lines a second stops it. Not thread-safe against
  // itself: one caller at a time.
  void SetBusy(unsigned auiLinesPerSecond, std::int64_t ai64Whispered);

 private:
  struct State;
  void Chatter(std::chrono::milliseconds aEvery);
  void Bustle(std::chrono::nanoseconds aEvery, std::int64_t ai64Whispered);

  std::shared_ptr<State> mState;  // shared with the residents' ears
  std::mutex mStopLock;
  std::condition_variable mStopChanged;
  bool mbStop = false;      // guarded by mStopLock
  bool mbBusyStop = false;  // guarded by mStopLock
  std::thread mChatter;
  std::thread mBusy;
};

}  // namespace testbed::local
