#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "RoomKernel/base/Diagnostics.h"
#include "omgSDK/RoomKernel/base/OCommon.h"
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"

class COCriticalSection;
class COServerChoice;
class IOBaseProcess;

// The signed-in user: what the login sent and what its answer gave.
struct STRU_OUSER_INFO {
  enum : std::uint8_t { kNotLoggedIn = 0, kLoginRequested = 1, kLoggedIn = 2 };

  std::string mstrUserName;  // as passed to Login (GB18030)
  // Set by Login from a numeric user name and by a successful login answer.
  std::int64_t miUserId = 0;
  // Set by a successful login answer; 0xFFFFFFFF once the server ended the
  // session.
  std::uint32_t muiSession = 0;
  // MD5 of the password as 32 lower-case hex characters, for the kernel's
  // own re-logins; empty when there is none to use (never logged in, refused,
  // logged out). The clear password is never kept.
  char mszPasswordDigest[33] = {};
  std::string mstrVersion;
  std::string mstrDeviceId;
  std::string mstrChannel;
  std::uint8_t mucLoginState = kNotLoggedIn;
  std::uint8_t mucGuest = 0;  // the login had an empty name and password
  std::int32_t miProductId = 0;
};

// The account kernel as its request side (COBaseKernel), its receive
// dispatcher (CDealRecvPack) and its need-reply manager see it.
class IOKernelService : public IOPackSender {
 public:
  // Every request of the kernel is resent this many seconds apart.
  static constexpr std::uint16_t kResendIntervalSeconds = 5;
  // The one server entry in use: the account server.
  static constexpr int kAccountServer = 2;

  // Builds one datagram for the account server from `apBody` (message id and
  // record) and queues it; with `abNeedReply` a copy is kept for resends.
  // `ausSeq` 0 takes the next sequence number. `aiServer` is not used: there
  // is one server entry. Nothing is sent while the kernel is closed.
  virtual void SendData(int aiServer, const char* apBody, std::uint16_t ausLength, bool abNeedReply,
                        std::uint8_t aucRetries, std::uint16_t ausIntervalSeconds,
                        std::uint16_t ausSeq) = 0;
  // The message id written in clear in front of the next frames.
  virtual void SetCurMsgId(std::uint16_t ausMsgId) = 0;
  // Opens the socket (closing any descriptor left) and lets the network
  // thread and the resends run; false when no socket could be made (the next
  // send tries again). Does nothing on an open kernel.
  virtual bool Open() = 0;
  // Parks the threads, drops every unanswered request and every queued or
  // received datagram, and closes the socket.
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // The default session key and message id 0.
  virtual void ResetSessionKey() = 0;
  // The key of an answer that is acted on (a login answer or a redirect).
  virtual void SetSessionKey(const char* apKey) = 0;

  // Guards the session block and the server choice. Hold it only to read or
  // write them: never while sending, opening, closing or calling the client.
  virtual COCriticalSection* StateLock() = 0;
  virtual STRU_OUSER_INFO* Session() = 0;      // guarded by StateLock()
  virtual COServerChoice* ServerChoice() = 0;  // locks StateLock() itself
  // The 300 s without a heartbeat answer after which an established session
  // logs in again start now.
  virtual void RestartAnswerClock() = 0;
  // The client's callbacks; null until the client set a process object.
  virtual IOBaseProcess* GetBaseProcess() = 0;
};

// The send helper of the request side.
class IOKernel {
 public:
  // `apService` must outlive this object.
  void SetKernelService(IOKernelService* apService) { mpService = apService; }

 protected:
  // Packs `aRecord` and sends it with the kernel's resend interval. False,
  // with a log line, when the record does not fit a datagram or no service
  // is set.
  template <typename R>
  bool AutoSendPack(R& aRecord, bool abNeedReply, std::uint8_t aucRetries, std::uint16_t ausMsgId) {
    if (mpService == nullptr) {
      return false;
    }
    char buffer[kPackBufferSize];
    const int iLength = aRecord.Pack(buffer, sizeof(buffer));
    if (iLength <= 0) {
      roomkernel::PrintDiagnostic(stderr, "OMGKernel: message %u not sent: its record does not fit\n",
                                  static_cast<unsigned>(ausMsgId));
      return false;
    }
    mpService->SetCurMsgId(ausMsgId);
    mpService->SendData(IOKernelService::kAccountServer, buffer,
                        static_cast<std::uint16_t>(iLength), abNeedReply, aucRetries,
                        IOKernelService::kResendIntervalSeconds, 0);
    // The login body holds the password digest.
    COCommon::SecureWipe(buffer, sizeof(buffer));
    return true;
  }

  IOKernelService* mpService = nullptr;

 private:
  // A packed body larger than a datagram can carry is refused by SendData.
  static constexpr int kPackBufferSize = 1025;
};
