#pragma once

#include <cstdint>
#include <map>

#include "RoomKernel/base/DropCounter.h"

class COBaseKernel;
class CRecvPack;
class IOKernelService;

// Hands a received message to what it means.
class IDealPack {
 public:
  virtual ~IDealPack() = default;
  // `aPack` passed every check of the receive path (source, frame,
  // duplicates). Returns 0 for a message id nobody handles, else the
  // handler's result (-1: its record was malformed and dropped).
  virtual int Dispatch(const CRecvPack& aPack) = 0;
};

// The account kernel's dispatcher: maps each message id the server sends to
// its handler, which reads the record, updates the session and calls the
// client. Runs on the thread that runs the kernel's tasks (the main thread);
// no kernel lock is held while the client is called.
class CDealRecvPack final : public IDealPack {
 public:
  // Both must outlive the dispatcher.
  CDealRecvPack(IOKernelService* apService, COBaseKernel* apBaseKernel);
  CDealRecvPack(const CDealRecvPack&) = delete;
  CDealRecvPack& operator=(const CDealRecvPack&) = delete;

  int Dispatch(const CRecvPack& aPack) override;
  // Records dropped so far as malformed. UDP lets anyone send in the
  // server's name, so they get a log line only at the first drop and each
  // doubling of the count. Any thread.
  std::uint64_t MalformedRecords() const { return mMalformed.Total(); }

 private:
  using Handler = int (CDealRecvPack::*)(const CRecvPack&);

  int OnLoginAnswer(const CRecvPack& aPack);
  int OnHeartbeatAnswer(const CRecvPack& aPack);
  int OnUserInfo(const CRecvPack& aPack);
  int OnRedirect(const CRecvPack& aPack);
  int OnStoreRoomList(const CRecvPack& aPack);
  int OnUserValue(const CRecvPack& aPack);
  int OnChgUserInfo(const CRecvPack& aPack);
  int OnStoreRoom(const CRecvPack& aPack);
  int OnStatusChg(const CRecvPack& aPack);

  // Reads the record of `aPack`; false, counted as malformed, when it is.
  template <typename R>
  bool Read(const CRecvPack& aPack, R* apRecord);

  IOKernelService* const mpService;
  COBaseKernel* const mpBaseKernel;
  std::map<std::uint16_t, Handler> mHandlers;  // constant after construction
  CDropCounter mMalformed;
};
