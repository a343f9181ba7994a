#include "client/model/QVAVSInfoItem.h"

namespace qv {

QVAVSInfoItem::QVAVSInfoItem(std::string avsName, std::int32_t avsIp, std::uint16_t voicePort)
    : mAvsName(std::move(avsName)), mAvsIp(avsIp), mVoicePort(voicePort) {}

std::shared_ptr<QVAVSInfoItem> QVAVSInfoItem::initWithName(std::string avsName, std::int32_t avsIp,
                                                           std::uint16_t avsPort) {
  return std::make_shared<QVAVSInfoItem>(std::move(avsName), avsIp, avsPort);
}

std::string QVAVSInfoItem::avsInet_aton() const {
  const auto address = static_cast<std::uint32_t>(avsIp());
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xFFU);
  }
  return dotted;
}

std::string QVAVSInfoItem::avsName() const {
  std::lock_guard lock(mLock);
  return mAvsName;
}

void QVAVSInfoItem::setAvsName(std::string name) {
  std::lock_guard lock(mLock);
  mAvsName = std::move(name);
}

std::int32_t QVAVSInfoItem::avsIp() const {
  std::lock_guard lock(mLock);
  return mAvsIp;
}

void QVAVSInfoItem::setAvsIp(std::int32_t ip) {
  std::lock_guard lock(mLock);
  mAvsIp = ip;
}

std::uint16_t QVAVSInfoItem::voicePort() const {
  std::lock_guard lock(mLock);
  return mVoicePort;
}

void QVAVSInfoItem::setVoicePort(std::uint16_t port) {
  std::lock_guard lock(mLock);
  mVoicePort = port;
}

std::int32_t QVAVSInfoItem::roundTripTime() const {
  std::lock_guard lock(mLock);
  return mRoundTripTime;
}

void QVAVSInfoItem::setRoundTripTime(std::int32_t milliseconds) {
  std::lock_guard lock(mLock);
  mRoundTripTime = milliseconds;
}

}  // namespace qv
