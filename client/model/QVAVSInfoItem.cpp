/*
 * Builds the shared media-server item and renders its host-order IPv4 address in dotted decimal.
 */
#include "client/model/QVAVSInfoItem.h"

namespace qv {

QVAVSInfoItem::QVAVSInfoItem(std::string avsName, std::int32_t avsIp, std::uint16_t voicePort)
    : mAvsName(std::move(avsName)), mAvsIp(avsIp), mVoicePort(voicePort) {}

std::shared_ptr<QVAVSInfoItem> QVAVSInfoItem::initWithName(std::string avsName, std::int32_t avsIp,
                                                           std::uint16_t avsPort) {
  return std::make_shared<QVAVSInfoItem>(std::move(avsName), avsIp, avsPort);
}

std::string QVAVSInfoItem::avsInet_aton() const {
  // The unsigned cast makes the shifts fill with zeros when the first number is 128 or more, where
  // the signed value is negative.
  const auto address = static_cast<std::uint32_t>(avsIp());
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xFFU);
  }
  return dotted;
}

}  // namespace qv
