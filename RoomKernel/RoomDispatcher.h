#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class IBaseProcess;
class IMediaProcess;
class IValueAddedProcess;
struct STRU_ZELL_CRS_CL_CIPHER_DATA_ID;
struct STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID;

// What the dispatcher needs of the room kernel, called on the dispatching
// thread.
class IRoomDispatchHost {
 public:
  // The user id of the user block: records addressed to a user are for this
  // one only.
  virtual std::uint64_t GetOwnUserId() = 0;
  // The client's process objects; a null one makes its records drop.
  virtual IBaseProcess* GetBaseProcess() = 0;
  virtual IMediaProcess* GetMediaProcess() = 0;
  virtual IValueAddedProcess* GetValueAddedProcess() = 0;

  // The server granted a visitor identity (5336), already reported to the
  // client: the user block takes it and the hall login follows under it.
  virtual void OnVisitorGranted(std::uint64_t aui64VisitorId, const char* apNick,
                                std::uint16_t ausPhotoNum) = 0;
  // The room login succeeded (5516, result 0), already reported to the
  // client: the key exchange starts here.
  virtual void OnRoomLoginSucceeded() = 0;
  // The server's step of the key exchange (5508).
  virtual void OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aRecord) = 0;
  // Deciphers an AES envelope (5509) into `apPlain`, a room body of its own;
  // false when there is nothing to dispatch.
  virtual bool OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                            std::vector<char>* apPlain) = 0;

 protected:
  ~IRoomDispatchHost() = default;
};

// Decodes one room body by its message id and reports it to the client's
// base, media or value-added process, as a plain call with the record's
// fields or with flat records built for the call (RknRecords.h).
//
// Every body it does not report (malformed, too short, addressed to another
// user, of no known message, with no process to take it) costs one log line
// that names the message, the reason and the sizes, and never any text the
// record carried. Main thread only: the host and the processes are called on
// it, one body at a time.
class CRoomDispatcher {
 public:
  // One line, without its line end.
  using LineSink = std::function<void(std::string_view)>;

  // Only a broadcast from this sender, the server itself, may carry a
  // verification link. No user speaks under the id 0: the kernel takes a
  // user id of 0 for "no identity yet" and asks for a visitor id instead of
  // logging in with it.
  static constexpr std::int64_t kServerSenderId = 0;
  // Envelopes opened one inside the other for one body. Each level is at
  // least a cipher block shorter than the one around it, so nesting ends
  // anyway; the bound keeps the work per body small. Real bodies nest one or
  // two deep.
  static constexpr int kMaxEnvelopeDepth = 8;

  struct Options {
    // Dropped bodies; by default "RoomKernel: dispatch: ..." on standard error.
    LineSink mDropLog;
    // The line printed for every mic-management answer (5419), with its two
    // line ends; by default on standard output.
    LineSink mConsole;
    // The start of a verification link: the web host's "/identify/" page.
    std::string mstrIdentifyLinkPrefix;
  };

  // `apHost` must outlive the dispatcher. Unset options take their defaults.
  explicit CRoomDispatcher(IRoomDispatchHost* apHost);
  CRoomDispatcher(IRoomDispatchHost* apHost, Options aOptions);
  CRoomDispatcher(const CRoomDispatcher&) = delete;
  CRoomDispatcher& operator=(const CRoomDispatcher&) = delete;

  // Decodes and reports one room body (uint16 message id, then the record).
  // An AES envelope is opened through the host and its body dispatched in
  // turn, an envelope inside it too, up to kMaxEnvelopeDepth envelopes deep;
  // one nested deeper is dropped.
  void Dispatch(const char* apBody, std::size_t auiLength);

  // Reports a dropped body through the drop log.
  void LogDrop(std::string_view aLine) const;

 private:
  // `aiEnvelopes`: how many envelopes the body was opened from.
  void DispatchBody(const char* apBody, std::size_t auiLength, int aiEnvelopes);

  IRoomDispatchHost* const mpHost;
  Options mOptions;
};
