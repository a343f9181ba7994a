#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/model/QVLockedFields.h"

namespace qv {

// One media server the entered room offers, with the round-trip time last
// measured to it. Its name carries the network operator's name, by which the
// media manager picks a server.
//
// Any thread: the room manager makes it on the main thread, the engine's
// thread reports the round-trip time.
class QVAVSInfoItem : private QVLockedFields {
 public:
  // `avsIp`: the IPv4 address in host byte order (the most significant byte
  // is the first number of the dotted form).
  QVAVSInfoItem(std::string avsName, std::int32_t avsIp, std::uint16_t voicePort);
  QVAVSInfoItem(const QVAVSInfoItem&) = delete;
  QVAVSInfoItem& operator=(const QVAVSInfoItem&) = delete;

  static std::shared_ptr<QVAVSInfoItem> initWithName(std::string avsName, std::int32_t avsIp,
                                                     std::uint16_t avsPort);

  // The address in dotted decimal, most significant byte first.
  std::string avsInet_aton() const;

  std::string avsName() const { return locked(mAvsName); }
  void setAvsName(std::string name) { assign(mAvsName, std::move(name)); }
  std::int32_t avsIp() const { return locked(mAvsIp); }
  void setAvsIp(std::int32_t ip) { assign(mAvsIp, ip); }
  std::uint16_t voicePort() const { return locked(mVoicePort); }
  void setVoicePort(std::uint16_t port) { assign(mVoicePort, port); }
  // Milliseconds; 0 until measured.
  std::int32_t roundTripTime() const { return locked(mRoundTripTime); }
  void setRoundTripTime(std::int32_t milliseconds) { assign(mRoundTripTime, milliseconds); }

 private:
  // Guarded by the fields lock.
  std::string mAvsName;
  std::int32_t mAvsIp;
  std::uint16_t mVoicePort;
  std::int32_t mRoundTripTime = 0;
};

}  // namespace qv
