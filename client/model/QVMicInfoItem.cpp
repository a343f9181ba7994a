/*
 * Fills and queries one mic position. initWithMicIndex builds a mic with a placeholder speaker.
 * The picture-size getters map the announced size type through a table, and the state switches
 * flip one bit of the state word under the fields lock. description assembles every field into one
 * line.
 */
#include "client/model/QVMicInfoItem.h"

#include <iterator>

#include "client/model/QVUserItem.h"

namespace qv {

namespace {

struct PictureSize {
  int width;
  int height;
};

// By size type; index 0 stands for every type outside 1 to 5.
constexpr PictureSize kPictureSizes[] = {{352, 288}, {128, 96}, {176, 144}, {352, 288}, {264, 216}, {576, 432}};

// sizeType is unsigned, so only values past the table's end fall back: 3 gives 352x288, and 9
// falls to index 0, also 352x288.
PictureSize pictureSizeOf(std::uint8_t sizeType) {
  return sizeType < std::size(kPictureSizes) ? kPictureSizes[sizeType] : kPictureSizes[0];
}

}  // namespace

std::shared_ptr<QVMicInfoItem> QVMicInfoItem::initWithMicIndex(int micIndex, bool supportVideo, int micState,
                                                               int micTimeLen, std::int64_t managerUserID,
                                                               int deltaSpeakTime, QVSession* session) {
  auto mic = std::make_shared<QVMicInfoItem>();
  // The fields are written directly, without the lock, because the new item is not yet shared with
  // another thread.
  mic->mMicIndex = micIndex;
  mic->mSupportVideo = supportVideo;
  mic->mMicState = micState;
  mic->mMicTimeLen = micTimeLen;
  mic->mManagerUserID = managerUserID;
  mic->mDeltaSpeakTime = deltaSpeakTime;
  auto nobody = std::make_shared<QVUserItem>(session);
  nobody->setMicIndex(micIndex);
  nobody->setName(kNobodyName);
  mic->mSpeakerUserItem = std::move(nobody);
  return mic;
}

int QVMicInfoItem::getMicCifigWidth() const { return pictureSizeOf(videoSizeType()).width; }

int QVMicInfoItem::getMicCifigHeight() const { return pictureSizeOf(videoSizeType()).height; }

bool QVMicInfoItem::getMicStateOpenState() const { return (micState() & kMicOpenBit) != 0; }

bool QVMicInfoItem::getVideoStateOpenState() const { return (micState() & kVideoOpenBit) != 0; }

void QVMicInfoItem::switchMicOpenState(bool open) { switchStateBit(kMicOpenBit, open); }

void QVMicInfoItem::switchVideoOpenState(bool open) { switchStateBit(kVideoOpenBit, open); }

void QVMicInfoItem::switchStateBit(int bit, bool on) {
  std::lock_guard lock(mFieldsLock);
  // Reading and writing inside one lock keeps two switches of different bits from losing each
  // other's change. Example: state 6 with the mic bit cleared becomes 4.
  mMicState = on ? (mMicState | bit) : (mMicState & ~bit);
}

std::string QVMicInfoItem::description() const {
  // The speaker is fetched before locking because speakerUserItem takes the same non-recursive
  // lock.
  const std::shared_ptr<QVUserItem> speaker = speakerUserItem();
  std::lock_guard lock(mFieldsLock);
  return "QVMicInfoItem index-" + std::to_string(mMicIndex) + ",supportVideo-" + std::to_string(mSupportVideo ? 1 : 0) +
         ",micState-" + std::to_string(mMicState) + ",micTimeLen-" + std::to_string(mMicTimeLen) +
         ",managerUserID-" + std::to_string(mManagerUserID) + ",deltaSpeakTime-" + std::to_string(mDeltaSpeakTime) +
         ",speakerUserItem-" + (speaker ? speaker->description() : std::string("(null)"));
}

}  // namespace qv
