/*
 * Tests QVCaptureMedia, which opens a camera and a microphone and hands pictures and audio blocks
 * to its delegate. The fixture injects manual sources, a manual volume control and a clock that
 * the test sets itself. Each test starts a capture, pushes frames or bytes through the sources and
 * checks what reaches the delegate. The tests show pictures flipped bottom to top and scaled to
 * the mic size, malformed pictures dropped, and audio cut into fixed blocks that are handed over
 * only once a later byte arrives. They also cover device probing, failure when the microphone is
 * missing, stop waiting for delegate calls, and input volume clamped to the range 0 to 1.
 */
#include "client/services/media/QVCaptureMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "avs/video/CImageScaler.h"
#include "client/model/QVMicInfoItem.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "client/platform/media/PulseAudioSource.h"
#include "client/platform/media/PulseInputVolume.h"
#include "client/platform/media/V4l2VideoSource.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

using avs::CImageScaler;

// Copies each buffer together with its capture time so it can be checked after the call. The lock
// matters where delivery runs on another thread while the test reads.
class RecordingDelegate final : public QVCaptureMediaDelegate {
 public:
  struct Delivery {
    std::vector<std::uint8_t> bytes;
    std::uint64_t time;
  };

  void OnVideoDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) override {
    std::lock_guard lock(mLock);
    frames.push_back({{buff, buff + buffLen}, cap_tim});
  }
  void OnAudioDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t cap_tim) override {
    std::lock_guard lock(mLock);
    blocks.push_back({{buff, buff + buffLen}, cap_tim});
  }
  std::size_t frameCount() {
    std::lock_guard lock(mLock);
    return frames.size();
  }

  std::mutex mLock;
  std::vector<Delivery> frames;
  std::vector<Delivery> blocks;
};

class QVCaptureMediaTest : public ::testing::Test {
 protected:
  // A fixed starting clock value; the delivered times are compared with it.
  static constexpr std::uint64_t kNowMs = 1'700'000'000'123;

  // Only the picture size is set; every other field keeps its default.
  static QVCaptureFormat mic(int width, int height) {
    QVCaptureFormat format;
    format.videoWidth = width;
    format.videoHeight = height;
    return format;
  }
  // The delegate is set again before each start, since a failed start and a stop both leave it
  // null.
  bool start(const QVCaptureFormat& format) {
    mCapture.setDelegate(&mDelegate);
    return mCapture.startCapture(format);
  }
  bool deliver(const RowNumberedPicture& picture) { return mVideo->deliver(picture.frame()); }
  bool deliverAudio(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t length) {
    return mAudio->deliver(bytes.data() + from, length);
  }

  // Raw pointers are kept to drive and inspect the sources after mCapture takes ownership of them.
  // They are declared before mCapture so they exist when it is built, and mDelegate is declared
  // before it so it outlives the capture.
  ManualVideoSource* mVideo = new ManualVideoSource;
  ManualAudioSource* mAudio = new ManualAudioSource;
  ManualInputVolume* mVolume = new ManualInputVolume;
  std::uint64_t mNow = kNowMs;
  RecordingDelegate mDelegate;
  // The clock reads mNow, so a test moves time by assigning to it.
  QVCaptureMedia mCapture{std::unique_ptr<IVideoSource>(mVideo), std::unique_ptr<IAudioSource>(mAudio),
                          std::unique_ptr<IInputVolume>(mVolume), [this] { return mNow; }};
};

// Each delivered row must be the source row counted from the bottom.
void expectFlipped(const std::vector<std::uint8_t>& bytes, int width, int height) {
  // Delivered frames are packed, with exactly width * 3 bytes per row and no padding.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    // Delivered row r must hold source row height - 1 - r; with 288 rows, row 0 holds source row
    // 287.
    ASSERT_EQ(RowNumberedPicture::rowNumberOf(bytes.data() + static_cast<std::size_t>(width) * 3 * row, width),
              height - 1 - row)
        << "row " << row;
  }
}

// What flipping and then scaling the picture gives, packed.
std::vector<std::uint8_t> flippedAndScaled(const RowNumberedPicture& picture, int width, int height) {
  // RowBytes is the scaler's row stride, which can exceed width * 3, so the flipped copy is laid
  // out with it.
  const std::size_t sourceRow = CImageScaler::RowBytes(picture.width, CImageScaler::kFormatRGB24);
  std::vector<std::uint8_t> flipped(sourceRow * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    // Copies only the pixel bytes of each padded source row, taking them bottom up.
    std::copy_n(picture.bytes.begin() + picture.bytesPerRow * (picture.height - 1 - row), picture.width * 3,
                flipped.begin() + sourceRow * row);
  }
  const std::size_t scaledRow = CImageScaler::RowBytes(width, CImageScaler::kFormatRGB24);
  std::vector<std::uint8_t> scaled(scaledRow * height);
  CImageScaler scaler;
  EXPECT_TRUE(scaler.Scale(flipped.data(), picture.width, picture.height, scaled.data(), width, height,
                           CImageScaler::kFormatRGB24));
  // Strips the scaler's row padding to match the delegate's packed frames.
  std::vector<std::uint8_t> packed;
  for (int row = 0; row < height; ++row) {
    packed.insert(packed.end(), scaled.begin() + scaledRow * row, scaled.begin() + scaledRow * row + width * 3);
  }
  return packed;
}

TEST_F(QVCaptureMediaTest, StartAsksTheCameraForCifAndTheMicrophoneForTheMicsFormat) {
  QVCaptureFormat format = mic(128, 96);
  format.videoFramePerSecond = 15;
  format.audioSamplesPerSec = 22050;
  format.audioBitsPerSample = 8;
  // The mic is 128x96, yet the camera is asked for 352x288 below.
  ASSERT_TRUE(start(format));
  EXPECT_TRUE(mCapture.isStartCapture());
  EXPECT_EQ(mCapture.getVideoWidth(), 128);
  EXPECT_EQ(mCapture.getVideoHeight(), 96);
  const VideoCaptureFormat camera = mVideo->openedFormat().value();
  EXPECT_EQ(camera.width, 352);
  EXPECT_EQ(camera.height, 288);
  EXPECT_EQ(camera.framesPerSecond, 15);
  const AudioCaptureFormat microphone = mAudio->openedFormat().value();
  EXPECT_EQ(microphone.samplesPerSecond, 22050);
  // Two channels, although the format sets only the rate and the bits.
  EXPECT_EQ(microphone.channels, 2);
  EXPECT_EQ(microphone.bitsPerSample, 8);
  EXPECT_TRUE(mVideo->isRunning());
  EXPECT_TRUE(mAudio->isRunning());
}

TEST_F(QVCaptureMediaTest, AMicItemIsCapturedInItsConfiguredFormat) {
  // A null item is refused before any device runs.
  EXPECT_FALSE(mCapture.startCapture(std::shared_ptr<QVMicInfoItem>()));
  EXPECT_FALSE(mVideo->isRunning());

  auto mic = QVMicInfoItem::initWithMicIndex(1, true, 0, 0, 0, 0);
  mic->setVideoWidth(640);  // the announced size is not what capture delivers
  mic->setVideoHeight(480);
  mic->setVideoSizeType(4);
  mic->setVideoFramePerSecond(12);
  mic->setAudioSamplesPerSec(32000);
  mic->setAudioBitsPerSample(8);
  mCapture.setDelegate(&mDelegate);
  ASSERT_TRUE(mCapture.startCapture(mic));
  // Size type 4 decides the captured size, 264x216, not the width and height set above.
  EXPECT_EQ(mCapture.getVideoWidth(), 264);
  EXPECT_EQ(mCapture.getVideoHeight(), 216);
  EXPECT_EQ(mVideo->openedFormat().value().framesPerSecond, 12);
  const AudioCaptureFormat microphone = mAudio->openedFormat().value();
  EXPECT_EQ(microphone.samplesPerSecond, 32000);
  EXPECT_EQ(microphone.bitsPerSample, 8);
}

TEST_F(QVCaptureMediaTest, AMissingMicrophoneAnswersNoWithEverythingStopped) {
  struct Case {
    const char* name;
    bool camera;
  };
  // Whether or not the camera is available, a missing microphone fails the whole start.
  for (const Case& c : {Case{"no microphone", true}, Case{"neither device", false}}) {
    SCOPED_TRACE(c.name);
    mVideo->setAvailable(c.camera);
    mAudio->setAvailable(false);
    EXPECT_FALSE(start(mic(352, 288)));
    EXPECT_FALSE(mCapture.isStartCapture());
    EXPECT_EQ(mCapture.delegate(), nullptr);
    EXPECT_FALSE(mVideo->isRunning());
    EXPECT_FALSE(mAudio->isRunning());
    // openedDevices reports what the attempt opened: the camera when it was available, and never
    // the microphone.
    EXPECT_EQ(mCapture.openedDevices(), (QVCaptureMedia::Devices{c.camera, false}));
  }
  // A mic without a picture size stands for no mic at all.
  mVideo->setAvailable(true);
  mAudio->setAvailable(true);
  EXPECT_FALSE(start(mic(0, 288)));
  EXPECT_FALSE(mVideo->isRunning());
}

TEST_F(QVCaptureMediaTest, AProbeTellsWhichDevicesOpenAndLeavesNothingRunning) {
  for (const QVCaptureMedia::Devices devices : {QVCaptureMedia::Devices{true, true}, QVCaptureMedia::Devices{false, true},
                                                QVCaptureMedia::Devices{true, false},
                                                QVCaptureMedia::Devices{false, false}}) {
    SCOPED_TRACE(std::to_string(devices.camera) + " " + std::to_string(devices.microphone));
    mVideo->setAvailable(devices.camera);
    mAudio->setAvailable(devices.microphone);
    // For all four combinations, the probe answers with availability exactly as it was set.
    EXPECT_EQ(mCapture.probeDevices(mic(352, 288)), devices);
    EXPECT_FALSE(mVideo->isRunning());
    EXPECT_FALSE(mAudio->isRunning());
    EXPECT_FALSE(mCapture.isStartCapture());
  }
  // While capturing, the devices stay with the capture: what it opened.
  mVideo->setAvailable(false);
  mAudio->setAvailable(true);
  ASSERT_TRUE(start(mic(352, 288)));
  mVideo->setAvailable(true);
  // The camera became available after start, yet it still reads false, because the probe reports
  // the devices the capture opened.
  EXPECT_EQ(mCapture.probeDevices(mic(352, 288)), (QVCaptureMedia::Devices{false, true}));
  EXPECT_TRUE(mAudio->isRunning());
}

TEST_F(QVCaptureMediaTest, WithoutACameraTheMicrophoneAloneIsCaptured) {
  mVideo->setAvailable(false);
  ASSERT_TRUE(start(mic(352, 288)));
  EXPECT_TRUE(mCapture.isStartCapture());
  EXPECT_EQ(mCapture.openedDevices(), (QVCaptureMedia::Devices{false, true}));
  EXPECT_FALSE(mVideo->isRunning());
  EXPECT_TRUE(mAudio->isRunning());
  // Blocks still go out whole.
  const std::vector<std::uint8_t> sound(QVCaptureMedia::kAudioBlockBytes + 1, 0x5A);
  // kAudioBlockBytes + 1 bytes: the extra byte releases the full block and stays buffered.
  ASSERT_TRUE(mAudio->deliver(sound.data(), sound.size()));
  ASSERT_EQ(mDelegate.blocks.size(), 1u);
  EXPECT_EQ(mDelegate.blocks[0].bytes.size(), QVCaptureMedia::kAudioBlockBytes);
  EXPECT_TRUE(mDelegate.frames.empty());
}

TEST_F(QVCaptureMediaTest, PicturesOfTheMicsSizeAreFlippedRowByRowWhateverTheirStride) {
  struct Case {
    int width;
    int height;
    std::size_t bytesPerRow;
  };
  // clang-format off
  const Case cases[] = {
      {352, 288, 352 * 3},
      {176, 144, 176 * 3 + 64},   // a driver's padded rows
      {101, 7,   101 * 3 + 1},    // rows of an odd length
      {1,   1,   3},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.bytesPerRow);
    mDelegate.frames.clear();
    ASSERT_TRUE(start(mic(c.width, c.height)));
    // RowNumberedPicture marks each row with its number, so the row order can be read back.
    ASSERT_TRUE(deliver(RowNumberedPicture(c.width, c.height, c.bytesPerRow)));
    ASSERT_EQ(mDelegate.frames.size(), 1u);
    expectFlipped(mDelegate.frames[0].bytes, c.width, c.height);
    // A picture's time is the injected clock at the moment of delivery.
    EXPECT_EQ(mDelegate.frames[0].time, kNowMs);
  }
}

TEST_F(QVCaptureMediaTest, PicturesOfAnotherSizeAreScaledToExactlyTheMicsSize) {
  struct Case {
    const char* name;
    int cameraWidth, cameraHeight;
    std::size_t cameraBytesPerRow;
    int micWidth, micHeight;
  };
  // clang-format off
  const Case cases[] = {
      {"smaller mic",                352, 288, 352 * 3,      128, 96},
      {"same width, another height", 352, 200, 352 * 3,      352, 288},
      {"same height, another width", 320, 288, 320 * 3 + 32, 352, 288},
      {"rows not a multiple of 4",   352, 288, 352 * 3,      90,  70},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mDelegate.frames.clear();
    ASSERT_TRUE(start(mic(c.micWidth, c.micHeight)));
    const RowNumberedPicture picture(c.cameraWidth, c.cameraHeight, c.cameraBytesPerRow);
    ASSERT_TRUE(deliver(picture));
    ASSERT_EQ(mDelegate.frames.size(), 1u);
    const std::vector<std::uint8_t>& frame = mDelegate.frames[0].bytes;
    // Exactly the mic size, packed.
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(c.micWidth) * c.micHeight * 3);
    // Byte for byte equal to flipping first and then scaling with CImageScaler.
    EXPECT_EQ(frame, flippedAndScaled(picture, c.micWidth, c.micHeight));
  }
  // The smallest mic size, spelled out.
  ASSERT_TRUE(start(mic(128, 96)));
  ASSERT_TRUE(deliver(RowNumberedPicture(352, 288, 352 * 3)));
  // 128 * 96 * 3 = 36864 bytes.
  EXPECT_EQ(mDelegate.frames.back().bytes.size(), 36864u);
}

TEST_F(QVCaptureMediaTest, AScaledPictureIsFlippedBeforeScaling) {
  // Under 256 rows the row numbers interpolate cleanly: they must fall from
  // the top of the delivered picture to its bottom.
  ASSERT_TRUE(start(mic(352, 288)));
  ASSERT_TRUE(deliver(RowNumberedPicture(352, 200, 352 * 3)));
  ASSERT_EQ(mDelegate.frames.size(), 1u);
  const std::vector<std::uint8_t>& frame = mDelegate.frames[0].bytes;
  const int top = RowNumberedPicture::rowNumberOf(frame.data(), 352);
  // The last of 288 packed rows starts at byte 352 * 3 * 287.
  const int bottom = RowNumberedPicture::rowNumberOf(frame.data() + 352 * 3 * 287, 352);
  // 200 source rows are stretched to 288, so after the flip the top row carries a number near
  // source row 199.
  EXPECT_GE(top, 198);
  EXPECT_LE(bottom, 1);
}

TEST_F(QVCaptureMediaTest, PicturesWhoseGeometryDoesNotAddUpAreDropped) {
  ASSERT_TRUE(start(mic(4, 4)));
  const RowNumberedPicture picture(4, 4, 16);
  struct Case {
    const char* name;
    VideoFrame frame;
  };
  // The VideoFrame fields are data, byte count, width, height and bytes per row. A 4x4 picture
  // with a 16-byte stride needs 3 * 16 + 12 = 60 bytes, so "one byte short" passes 59. A stride of
  // 11 is under the 12 pixel bytes of a row, and a stride of SIZE_MAX / 2 times three rows exceeds
  // what size_t can hold.
  const Case cases[] = {
      {"one byte short", {picture.bytes.data(), 16 * 3 + 11, 4, 4, 16}},
      {"rows shorter than a row of pixels", {picture.bytes.data(), 64, 4, 4, 11}},
      {"no width", {picture.bytes.data(), 64, 0, 4, 16}},
      {"negative height", {picture.bytes.data(), 64, 4, -4, 16}},
      {"no bytes", {nullptr, 64, 4, 4, 16}},
      {"a stride claimed far past the bytes", {picture.bytes.data(), 64, 4, 4, SIZE_MAX / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source accepts each delivery even though the capture drops the frame.
    ASSERT_TRUE(mVideo->deliver(c.frame));
  }
  EXPECT_TRUE(mDelegate.frames.empty());
  // The last byte of the last row is all that is needed.
  ASSERT_TRUE(mVideo->deliver(VideoFrame{picture.bytes.data(), 16 * 3 + 12, 4, 4, 16}));
  EXPECT_EQ(mDelegate.frames.size(), 1u);
}

TEST_F(QVCaptureMediaTest, AFullAudioBlockIsHandedOverWhenTheNextBytesArrive) {
  std::vector<std::uint8_t> stream(40000);
  std::iota(stream.begin(), stream.end(), 0);
  ASSERT_TRUE(start(mic(352, 288)));

  // 8192 bytes fill a block, but the block is held until more bytes arrive.
  ASSERT_TRUE(deliverAudio(stream, 0, 8192));
  EXPECT_TRUE(mDelegate.blocks.empty());
  mNow = kNowMs + 20;
  ASSERT_TRUE(deliverAudio(stream, 8192, 1));
  ASSERT_EQ(mDelegate.blocks.size(), 1u);
  EXPECT_EQ(mDelegate.blocks[0].bytes, std::vector<std::uint8_t>(stream.begin(), stream.begin() + 8192));
  // A block's time is the clock when it is handed over, not when its first byte came.
  EXPECT_EQ(mDelegate.blocks[0].time, kNowMs + 20);
}

TEST_F(QVCaptureMediaTest, TenThousandBytesHandOneBlockOverAndKeep1808) {
  std::vector<std::uint8_t> stream(20000);
  std::iota(stream.begin(), stream.end(), 0);
  ASSERT_TRUE(start(mic(352, 288)));

  // 10000 = 8192 + 1808.
  ASSERT_TRUE(deliverAudio(stream, 0, 10000));
  ASSERT_EQ(mDelegate.blocks.size(), 1u);
  // The 1808 kept bytes and 6384 more fill the next block, handed over with
  // the byte after it.
  ASSERT_TRUE(deliverAudio(stream, 10000, 6384));
  EXPECT_EQ(mDelegate.blocks.size(), 1u);
  ASSERT_TRUE(deliverAudio(stream, 16384, 1));
  ASSERT_EQ(mDelegate.blocks.size(), 2u);
  // The second block is stream bytes 8192 to 16383.
  EXPECT_EQ(mDelegate.blocks[1].bytes, std::vector<std::uint8_t>(stream.begin() + 8192, stream.begin() + 16384));
}

TEST_F(QVCaptureMediaTest, BlocksCarryTheStreamInOrderWhateverTheChunkSizes) {
  // A fixed seed gives the same chunk sizes on every run, and a chunk of 0 bytes is allowed.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> chunk(0, 20000);
  std::vector<std::uint8_t> stream(300000);
  for (std::uint8_t& byte : stream) byte = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(start(mic(352, 288)));
  std::size_t sent = 0;
  while (sent < stream.size()) {
    const std::size_t length = std::min(chunk(random), stream.size() - sent);
    ASSERT_TRUE(deliverAudio(stream, sent, length));
    sent += length;
  }
  // 300000 = 36 * 8192 + 5088, so 36 blocks come out and the rest is held. At an exact multiple,
  // the last full block would still be waiting for a further byte.
  ASSERT_EQ(mDelegate.blocks.size(), stream.size() / 8192 - (stream.size() % 8192 == 0 ? 1 : 0));
  for (std::size_t i = 0; i < mDelegate.blocks.size(); ++i) {
    ASSERT_EQ(mDelegate.blocks[i].bytes,
              std::vector<std::uint8_t>(stream.begin() + 8192 * i, stream.begin() + 8192 * (i + 1)))
        << "block " << i;
  }
}

TEST_F(QVCaptureMediaTest, StopClearsTheDelegateAndKeepsAPartlyFilledBlock) {
  std::vector<std::uint8_t> stream(9000);
  std::iota(stream.begin(), stream.end(), 0);
  ASSERT_TRUE(start(mic(352, 288)));
  ASSERT_TRUE(deliverAudio(stream, 0, 5000));
  mCapture.stopCapture();
  EXPECT_EQ(mCapture.delegate(), nullptr);
  EXPECT_FALSE(mCapture.isStartCapture());
  EXPECT_FALSE(deliver(RowNumberedPicture(352, 288, 352 * 3)));
  // Refused after stop and not buffered; the restart below resumes from byte 5000.
  EXPECT_FALSE(deliverAudio(stream, 5000, 4000));

  ASSERT_TRUE(start(mic(352, 288)));
  // 5000 + 3193 = 8193 bytes, one past a full block, so the first 8192 bytes come out. This shows
  // that the partly filled block survived stop and restart.
  ASSERT_TRUE(deliverAudio(stream, 5000, 3193));
  ASSERT_EQ(mDelegate.blocks.size(), 1u);
  EXPECT_EQ(mDelegate.blocks[0].bytes, std::vector<std::uint8_t>(stream.begin(), stream.begin() + 8192));
  EXPECT_TRUE(mDelegate.frames.empty());
}

TEST_F(QVCaptureMediaTest, NoDelegateCallRunsAfterStopReturns) {
  ASSERT_TRUE(start(mic(176, 144)));
  const RowNumberedPicture picture(352, 288, 352 * 3);
  std::atomic<bool> delivering{true};
  std::atomic<int> delivered{0};
  // Delivers 352x288 pictures as fast as it can; each is scaled down to 176x144.
  std::thread camera([&] {
    while (delivering.load()) {
      if (mVideo->deliver(picture.frame())) ++delivered;
    }
  });
  // The 30-second limit makes a capture that never delivers fail the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (delivered.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  mCapture.stopCapture();
  // Counted right after stop while the thread is still delivering, so any delegate call after stop
  // would raise the count.
  const std::size_t atStop = mDelegate.frameCount();
  delivering.store(false);
  camera.join();
  EXPECT_EQ(mDelegate.frameCount(), atStop);
  EXPECT_GE(atStop, 3u);
}

TEST_F(QVCaptureMediaTest, InputVolumeIsClampedAndReadsOneHalfWithoutADevice) {
  struct Case {
    float asked;
    float set;
  };
  // Values outside 0 to 1 are clamped to its ends.
  for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.4f, 0.4f}}) {
    SCOPED_TRACE(c.asked);
    EXPECT_TRUE(mCapture.setDefaultAudioInputDeviceVolume(c.asked));
    EXPECT_FLOAT_EQ(mVolume->lastSet().value(), c.set);
    EXPECT_FLOAT_EQ(mCapture.getDefaultAudioInputDeviceVolume(), c.set);
  }
  mVolume->setAvailable(false);
  // Without a device the volume reads 0.5, the set fails, and nothing reaches the control, so
  // lastSet stays 0.4.
  EXPECT_FLOAT_EQ(mCapture.getDefaultAudioInputDeviceVolume(), 0.5f);
  EXPECT_FALSE(mCapture.setDefaultAudioInputDeviceVolume(0.9f));
  EXPECT_FLOAT_EQ(mVolume->lastSet().value(), 0.4f);
}

TEST(QVCaptureMediaSystemTest, WithoutCameraMicrophoneOrSoundServerItAnswersNoAndOneHalf) {
  testing::TempDir noDevices;
  const char* noServer = "unix:/nonexistent/quaver-test/native";
  // The video source looks in an empty temporary directory, and the audio and volume point at a
  // server socket path that does not exist, so no device opens. The clock always returns 0.
  QVCaptureMedia capture(std::make_unique<V4l2VideoSource>(noDevices.path().string()),
                         std::make_unique<PulseAudioSource>(noServer),
                         std::make_unique<PulseInputVolume>(noServer), [] { return std::uint64_t{0}; });
  RecordingDelegate delegate;
  capture.setDelegate(&delegate);
  EXPECT_FALSE(capture.startCapture(QVCaptureFormat{}));
  EXPECT_FALSE(capture.isStartCapture());
  EXPECT_FLOAT_EQ(capture.getDefaultAudioInputDeviceVolume(), 0.5f);
  EXPECT_FALSE(capture.setDefaultAudioInputDeviceVolume(0.7f));
}

}  // namespace
}  // namespace qv
