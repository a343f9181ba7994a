/*
 * Drives one received video stream from channel to picture. Open sizes the picture and read
 * buffers from the stored format and starts a periodic timer, and each Tick pulls one frame from
 * the receive channel. ReadFrame's result decides what Tick does: a skipped read clears the
 * key-frame flag, a late frame is concealed when the codec allows it, and a whole frame is decoded
 * only once a marker frame has been seen. DecodeAndShow hands each decoded picture to the show
 * procedure under the show lock. It then reads the codec's format back, so SetFormat can resize
 * the picture for the next frame.
 */
#include "avs/channel/VideoOutputDevice.h"

#include <cstdlib>

#include "avs/channel/RecvChannel.h"
#include "avs/codec/Codec.h"
#include "avs/video/H264Decoder.h"

namespace avs {
namespace {

constexpr std::int64_t kBitsPerByte = 8;
constexpr std::int64_t kMaxBitCount = 32;
// A compressed frame is given a quarter of the picture's bytes.
constexpr std::uint32_t kReadBufferDivisor = 4;

}  // namespace

CVideoOutputDevice::CVideoOutputDevice(const SEnv& aEnv) : mEnv(aEnv), mTimer(aEnv) {}

CVideoOutputDevice::~CVideoOutputDevice() { Close(); }

void CVideoOutputDevice::SetShowCallBack(VideoShowProc apShow, void* apUser) {
  std::lock_guard<std::mutex> lock(mShowLock);
  mpShow = apShow;
  mpShowUser = apUser;
}

bool CVideoOutputDevice::SetFormat(std::int32_t aiWidth, std::int32_t aiHeight,
                                   std::int32_t aiBitCount) {
  mShow.mulChannelID = muiSsrc;
  // When the format is unchanged, nothing is resized, so the picture buffer and its contents stay
  // as they are.
  if (static_cast<std::uint32_t>(aiWidth) == mShow.muiWidth &&
      static_cast<std::uint32_t>(aiHeight) == mShow.muiHeight &&
      static_cast<std::uint32_t>(aiBitCount) == mShow.muiBitCount) {
    return true;
  }
  // The product is widened to 64 bits so a large width times height cannot overflow, and its
  // absolute value lets a negative dimension be checked by its size: 1920 by -1080 counts as
  // 2,073,600 pixels.
  const std::int64_t pixels = std::llabs(static_cast<std::int64_t>(aiWidth) * aiHeight);
  if (pixels > kMaxPicturePixels || std::abs(aiBitCount) > kMaxBitCount) {
    LogLine(*mEnv.mpLog, "CVideoOutputDevice::SetFormat: %dx%dx%d is larger than any stream",
            aiWidth, aiHeight, aiBitCount);
    return false;
  }
  mShow.muiWidth = static_cast<std::uint32_t>(aiWidth);
  mShow.muiHeight = static_cast<std::uint32_t>(aiHeight);
  mShow.muiBitCount = static_cast<std::uint32_t>(aiBitCount);
  ResizePicture();
  return true;
}

void CVideoOutputDevice::ResizePicture() {
  // Each field is read back as signed 32-bit, so a negative dimension stored by SetFormat regains
  // its sign; the product is taken in 64 bits and its absolute value divided by 8. Example: 320 ×
  // 240 × 24 = 1,843,200 bits, which is 230,400 bytes.
  const std::int64_t bits = static_cast<std::int64_t>(static_cast<std::int32_t>(mShow.muiWidth)) *
                            static_cast<std::int32_t>(mShow.muiHeight) *
                            static_cast<std::int32_t>(mShow.muiBitCount);
  muiPictureSize = static_cast<std::uint32_t>(std::llabs(bits) / kBitsPerByte);
  mPicture.assign(muiPictureSize + kPictureSlackBytes, 0);
}

bool CVideoOutputDevice::Open() {
  ResizePicture();
  // This is sized after ResizePicture, so it follows the current format; a 230,400-byte picture
  // gives a 57,600-byte read buffer.
  mReadBuffer.assign(muiPictureSize / kReadBufferDivisor, 0);
  mbKeyFrameSeen = false;
  mTimer.SetCallBack(&CVideoOutputDevice::OnTimer, this);
  // Start reports success as 1. On failure the timer is not resumed and the buffers stay allocated
  // until Close.
  if (mTimer.Start(kPeriodMs) != 1) return false;
  mTimer.Resume();
  return true;
}

void CVideoOutputDevice::Close() {
  StopTimer();
  mReadBuffer = {};
  mPicture = {};
}

void CVideoOutputDevice::StopTimer() {
  mTimer.Pause();
  mTimer.DeleteThreadPeriod();
}

void CVideoOutputDevice::OnTimer(void* apDevice) {
  static_cast<CVideoOutputDevice*>(apDevice)->Tick();
}

void CVideoOutputDevice::Tick() {
  if (mpChannel == nullptr) return;
  std::int32_t length = 0;
  bool marker = false;
  const std::int32_t result = mpChannel->ReadFrame(
      mReadBuffer.data(), static_cast<std::int32_t>(mReadBuffer.size()), &length, &marker);
  switch (result) {
    case CRecvChannel::kReadSkipped:
      mbKeyFrameSeen = false;
      break;
    case CRecvChannel::kReadLate:
      // A late frame is replaced by the codec's concealment only when the codec sets this flag;
      // otherwise the tick shows nothing.
      if (mpCodec != nullptr && (mpCodec->GetFlags() & CCodec::kFlagCanConceal) != 0) {
        DecodeAndShow(nullptr, 0);
      }
      break;
    case CRecvChannel::kReadFrame:
      if (IsPaused()) {
        // The decoder misses this frame, so after resuming it must start
        // again from a key frame, as after a gap.
        mbKeyFrameSeen = false;
        break;
      }
      // A marker frame turns decoding back on, and the flag then stays set until a skip or a
      // paused frame clears it.
      if (marker) mbKeyFrameSeen = true;
      if (mbKeyFrameSeen) DecodeAndShow(mReadBuffer.data(), length);
      break;
    default:
      break;
  }
}

std::int32_t CVideoOutputDevice::DecodeAndShow(const std::uint8_t* apData, std::int32_t aiLength) {
  if (IsPaused() || mpCodec == nullptr) return 0;
  std::int32_t decoded = 0;
  // The capacity is muiPictureSize rather than the buffer's size, so the slack bytes behind it are
  // never written.
  if (mpCodec->DeCodec(apData, aiLength, mPicture.data(), static_cast<std::int32_t>(muiPictureSize),
                       &decoded, 1) != 1) {
    return 0;
  }
  if (decoded > 0) {
    // The show lock is held through the call, so SetShowCallBack cannot swap the procedure and its
    // user pointer in the middle of it.
    std::lock_guard<std::mutex> lock(mShowLock);
    if (mpShow != nullptr) {
      mShow.mulChannelID = muiSsrc;
      mShow.mpData = mPicture.data();
      mShow.muiSize = static_cast<std::uint32_t>(decoded);
      mpShow(mpShowUser, &mShow);
    }
  }
  // A stream that changed its size is shown in the new size from the next
  // frame on.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
  // A changed format makes SetFormat reassign mPicture, which may move it, so the pointer just
  // given to the show procedure may not stay valid after this line.
  if (mpCodec->GetFormat(&width, &height, &bitCount) != 0) SetFormat(width, height, bitCount);
  return 1;
}

}  // namespace avs
