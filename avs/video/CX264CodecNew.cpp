/*
 * Wraps an H.264 encoder and decoder, each a context record created on demand. Encoding converts
 * an RGB24 frame into the member I420 buffer and passes it to EncodeH264. Decoding runs
 * DecodeH264, compares the decoder's size with the stored one and converts the decoder's I420
 * planes into the caller's RGB24 buffer. SetSize holds the size both paths use; a new size seen
 * while decoding goes through SetSize, so GetFormat reports it. Close drops both records and the
 * buffer.
 */
#include "avs/video/CX264CodecNew.h"

#include <cstring>
#include <string>

#include "avs/video/ColorConvert.h"
#include "avs/video/H264Decoder.h"
#include "avs/video/X264Encoder.h"

namespace avs {
namespace {

constexpr std::int32_t kBitDepth = 24;
constexpr std::size_t kMaxOptionChars = 511;

// The pixel count is taken in 64 bits, so large sides cannot overflow it.
bool IsCodecSize(std::int32_t aiWidth, std::int32_t aiHeight) {
  return IsI420Size(aiWidth, aiHeight) &&
         static_cast<std::int64_t>(aiWidth) * aiHeight <= kMaxPicturePixels;
}

}  // namespace

CX264CodecNew::CX264CodecNew(const SEnv& aEnv) : mpLog(aEnv.mpLog) { muiFlags |= kFlagX264New; }

CX264CodecNew::~CX264CodecNew() = default;

// A record is created only when absent, so repeated calls keep the existing one and return 1.
std::int32_t CX264CodecNew::Initialize(std::int32_t aiMode) {
  if (aiMode != 0) {
    if (!mpEncoder) mpEncoder = CreateX264Encoder(*mpLog);
    if (!mpEncoder) {
      LogLine(*mpLog, "CX264CodecNew::Initialize 编码器初始化失败！");
      return 0;
    }
    return 1;
  }
  if (!mpDecoder) mpDecoder = CreateH264Decoder(*mpLog);
  if (!mpDecoder) {
    LogLine(*mpLog, "CX264CodecNew::Initialize 解码器初始化失败！");
    return 0;
  }
  return 1;
}

std::int32_t CX264CodecNew::Configure(std::int32_t aiWidth, std::int32_t aiHeight,
                                      std::int32_t aiFps, std::uint32_t auiRateKbps) {
  if (!IsCodecSize(aiWidth, aiHeight)) {
    LogLine(*mpLog, "CX264CodecNew::Configure: size %dx%d refused", aiWidth, aiHeight);
    return 0;
  }
  // Configure creates the encoder itself when there is none.
  if (!mpEncoder && !Initialize(1)) return 0;
  return ConfigX264Encoder(mpEncoder.get(), aiWidth, aiHeight, aiFps, auiRateKbps);
}

std::int32_t CX264CodecNew::SetSize(std::int32_t aiWidth, std::int32_t aiHeight,
                                    std::int32_t aiBitDepth) {
  if (!IsCodecSize(aiWidth, aiHeight)) {
    LogLine(*mpLog, "CX264CodecNew::SetSize: size %dx%d refused", aiWidth, aiHeight);
    return 0;
  }
  // Swapping with an empty vector frees the old storage; EnCodec makes a buffer of the new size at
  // its next frame.
  if (aiWidth != miWidth || aiHeight != miHeight) std::vector<std::uint8_t>().swap(mBuffer);
  miWidth = aiWidth;
  miHeight = aiHeight;
  miBitDepth = aiBitDepth;
  mbSized = true;
  return 1;
}

std::int32_t CX264CodecNew::SetOption(const char* apName, const char* apValue) {
  return SetX264Option(mpEncoder.get(), apName, apValue);
}

// "preset:fast;tune:zerolatency" with ";" sets two options. Each piece is split at its first
// colon, so a value may hold colons. Pieces without a colon, empty ones included, are skipped, and
// names and values are cut to 511 characters.
void CX264CodecNew::SetOptions(const char* apText, const char* apDelimiters) {
  if (apText == nullptr || apDelimiters == nullptr) return;
  const std::string text(apText);
  std::size_t start = 0;
  // The <= lets the piece after the last delimiter run; after it start becomes size + 1 and the
  // loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(apDelimiters, start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const std::size_t colon = piece.find(':');
    if (colon != std::string::npos) {
      const std::string name = piece.substr(0, colon).substr(0, kMaxOptionChars);
      const std::string value = piece.substr(colon + 1).substr(0, kMaxOptionChars);
      SetX264Option(mpEncoder.get(), name.c_str(), value.c_str());
    }
    start = end + 1;
  }
}

std::int32_t CX264CodecNew::Open(std::int32_t aiMode) {
  // The encoder mode opens the existing record and creates none, so Configure must come first.
  if (aiMode != 0) return OpenX264Encoder(mpEncoder.get());
  mpDecoder.reset();
  mpEncoder.reset();
  if (!Initialize(0)) return 0;
  return OpenH264Decoder(mpDecoder.get());
}

void CX264CodecNew::Close() {
  CloseH264Decoder(mpDecoder.get());
  std::vector<std::uint8_t>().swap(mBuffer);
  mbSized = false;
  mpDecoder.reset();
  mpEncoder.reset();
}

std::int32_t CX264CodecNew::DeCodec(const std::uint8_t* apData, std::int32_t aiLength,
                                    std::uint8_t* apOut, std::int32_t aiOutCapacity,
                                    std::int32_t* apOutLength, std::int8_t /*aiDataFlag*/) {
  if (apOutLength == nullptr) return 0;
  *apOutLength = 0;
  const std::size_t pictureBytes = RGB24Bytes(miWidth, miHeight);
  const std::size_t capacity = aiOutCapacity > 0 ? static_cast<std::size_t>(aiOutCapacity) : 0;
  // No data is a size query: the size is reported only when the caller's capacity holds it, and
  // nothing is decoded.
  if (apData == nullptr) {
    if (pictureBytes <= capacity) *apOutLength = static_cast<std::int32_t>(pictureBytes);
    return 1;
  }
  // Without a size the picture is still decoded: its size becomes ours.
  if (!mbSized) LogLine(*mpLog, "CX264CodecNew::DeCodec mpBuffer 没有申请空间");

  if (!mpDecoder) {
    LogLine(*mpLog, "DecodeH264 avcodec_decode_video2 解码失败 ");
    return 0;
  }
  // The picture is converted where the decoder keeps it, saving a copy.
  std::int32_t copied = 0;
  if (!DecodeH264(mpDecoder.get(), apData, aiLength, nullptr, 0, &copied)) return 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  GetH264DecoderSize(mpDecoder.get(), &width, &height);
  // With no size yet (0×0), a 640×480 frame makes SetSize store 640×480; this call returns 1 with
  // out length 0.
  if (width != miWidth || height != miHeight) {
    // The caller's buffer was sized for the old picture; this one is dropped
    // and the next is delivered once the caller has read the new format.
    SetSize(width, height, kBitDepth);
    return 1;
  }
  // pictureBytes was computed from the stored size, which now matches the decoded picture.
  if (apOut == nullptr || pictureBytes > capacity) {
    LogLine(*mpLog, "CX264CodecNew::DeCodec: a %dx%d picture does not fit %d bytes", miWidth,
            miHeight, aiOutCapacity);
    return 0;
  }
  I420Planes planes;
  if (!GetH264DecoderPicture(mpDecoder.get(), &planes) ||
      !ConvertI420ToRGB24(planes, apOut, miWidth, miHeight)) {
    return 0;
  }
  *apOutLength = static_cast<std::int32_t>(pictureBytes);
  return 1;
}

std::int32_t CX264CodecNew::EnCodec(const std::uint8_t* apData, std::int32_t aiLength,
                                    std::uint8_t* apOut, std::int32_t aiOutCapacity,
                                    std::int32_t* apOutLength, std::int32_t* apKeyFlag) {
  if (apData == nullptr) {
    LogLine(*mpLog, "编码失败 pBuffSource 为空");
    return 0;
  }
  if (!mbSized) {
    LogLine(*mpLog, "CX264CodecNew::EnCodec: no picture size");
    return 0;
  }
  // Longer input is accepted; aiLength itself is not passed on.
  if (aiLength < 0 || static_cast<std::size_t>(aiLength) < RGB24Bytes(miWidth, miHeight)) {
    LogLine(*mpLog, "CX264CodecNew::EnCodec: a %d-byte frame is short of %dx%d", aiLength, miWidth,
            miHeight);
    return 0;
  }
  // The buffer is resized only when its size differs, so frames of one size allocate once.
  if (mBuffer.size() != I420Bytes(miWidth, miHeight)) mBuffer.resize(I420Bytes(miWidth, miHeight));
  ConvertRGB24ToI420(apData, mBuffer.data(), miWidth, miHeight);
  // Cleared before encoding; EncodeH264 gets the pointer to set the key-frame mark.
  if (apKeyFlag != nullptr) *apKeyFlag = 0;
  return EncodeH264(mpEncoder.get(), mBuffer.data(),
                    static_cast<std::int32_t>(I420Bytes(miWidth, miHeight)), apOut, aiOutCapacity,
                    apOutLength, apKeyFlag);
}

// Always 1. Each non-null pointer gets the stored value, 0×0 until a size is set.
std::int32_t CX264CodecNew::GetFormat(std::int32_t* apWidth, std::int32_t* apHeight,
                                      std::uint16_t* apBitDepth) {
  if (apWidth != nullptr) *apWidth = miWidth;
  if (apHeight != nullptr) *apHeight = miHeight;
  if (apBitDepth != nullptr) *apBitDepth = static_cast<std::uint16_t>(miBitDepth);
  return 1;
}

}  // namespace avs
