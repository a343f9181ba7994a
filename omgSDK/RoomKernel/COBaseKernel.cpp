/*
 * Builds and sends the account server's requests. Login hashes the password into a hex digest and
 * hands the name, digest and client details to StartLogin. StartLogin reopens the socket, begins
 * failover, saves every login field in the session under StateLock with the state set to
 * requested, and then sends the login with retries; the dispatcher's answer handler moves the
 * state on from there. Relogin replays the saved fields. Every other request first asks
 * SessionForRequest for the user id and session number, which it grants only to an open, logged-in
 * kernel, and then packs and sends through AutoSendPack.
 */
#include "omgSDK/RoomKernel/COBaseKernel.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/OCommon.h"
#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"

namespace {

// Null arguments become empty strings, so the hashing, length and copies below never see a null.
const char* OrEmpty(const char* apText) { return apText != nullptr ? apText : ""; }

// Copies the longest whole-character prefix of `astrText` that fits the
// field (its size less the terminating zero).
template <std::size_t S>
void CopyCut(char (&aField)[S], const char* apText) {
  // The limit is the field size less the terminator: a 41-byte field takes at most 40 bytes, and
  // fewer when the 40th byte would split a character.
  const std::size_t uiLength = COCommon::Gb18030PrefixLength(apText, S - 1);
  // Zeroing the whole field first leaves it terminated, with no bytes of earlier use after the
  // copied prefix.
  std::memset(aField, 0, S);
  if (uiLength > 0) {
    std::memcpy(aField, apText, uiLength);
  }
}

// A login name made of digits only is the user's id. One that does not fit
// an int64 is a name like any other.
bool ParseNumericName(const std::string& astrName, std::int64_t* apUserId) {
  // The empty check comes first, so an empty name is never taken as a numeric id.
  if (astrName.empty() || !COCommon::IsDigitString(astrName.c_str())) {
    return false;
  }
  std::int64_t iValue = 0;
  const char* pEnd = astrName.data() + astrName.size();
  // A 20-digit name such as 99999999999999999999 exceeds the int64 maximum of 9223372036854775807,
  // so from_chars reports out of range and the name stays a plain name.
  const auto result = std::from_chars(astrName.data(), pEnd, iValue);
  // Requiring the whole string to be consumed rejects any name on which from_chars stops short.
  if (result.ec != std::errc() || result.ptr != pEnd) {
    return false;
  }
  *apUserId = iValue;
  return true;
}

}  // namespace

void COBaseKernel::Login(const char* apUser, const char* apPassword, const char* apVersion,
                         const char* apDeviceId, const char* apChannel, int aiProductId) {
  const char* pUser = OrEmpty(apUser);
  const char* pPassword = OrEmpty(apPassword);
  SLogin login;
  login.mstrUserName = pUser;
  // The digest is 32 hex characters plus a terminator, which fills the 33-byte field.
  COCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(pPassword),
                                static_cast<unsigned>(std::strlen(pPassword)),
                                login.mszPasswordDigest);
  login.mstrVersion = OrEmpty(apVersion);
  login.mstrDeviceId = OrEmpty(apDeviceId);
  login.mstrChannel = OrEmpty(apChannel);
  // The login is a guest one only when both name and password are empty; an empty name with a
  // password is an ordinary login.
  login.mucGuest = *pUser == '\0' && *pPassword == '\0' ? 1 : 0;
  login.miProductId = aiProductId;
  StartLogin(login);
  // StartLogin has copied the digest into the record and the session, so the local copy is wiped.
  COCommon::SecureWipe(login.mszPasswordDigest, sizeof(login.mszPasswordDigest));
}

bool COBaseKernel::Relogin() {
  // Holding the login lock while copying and sending keeps a concurrent Login or Logout from
  // changing the session in between; StartLogin takes the same lock again, which the recursive
  // mutex allows.
  std::lock_guard<std::recursive_mutex> loginLock(mLoginLock);
  SLogin login;
  {
    COAutoLock lock(mpService->StateLock());
    const STRU_OUSER_INFO& session = *mpService->Session();
    // An empty digest means there are no credentials to replay, so nothing is sent.
    if (session.mszPasswordDigest[0] == '\0') {
      return false;
    }
    login.mstrUserName = session.mstrUserName;
    std::memcpy(login.mszPasswordDigest, session.mszPasswordDigest,
                sizeof(login.mszPasswordDigest));
    login.mstrVersion = session.mstrVersion;
    login.mstrDeviceId = session.mstrDeviceId;
    login.mstrChannel = session.mstrChannel;
    login.mucGuest = session.mucGuest;
    login.miProductId = session.miProductId;
  }
  // Runs after the state lock is released, since StartLogin closes and opens the socket.
  StartLogin(login);
  COCommon::SecureWipe(login.mszPasswordDigest, sizeof(login.mszPasswordDigest));
  return true;
}

void COBaseKernel::StartLogin(const SLogin& aLogin) {
  std::lock_guard<std::recursive_mutex> loginLock(mLoginLock);
  // A fresh socket: whatever the previous session left unanswered is dropped.
  mpService->Close();
  mpService->Open();
  // Failover ends with the login answer or with Logout.
  mpService->ServerChoice()->BeginFailover();

  STRU_ZELL_CL_ACS_LGI_RQ record;
  CopyCut(record.mszUserName, aLogin.mstrUserName.c_str());
  record.mucProtocol = kLoginProtocol;
  std::memcpy(record.mszPassword, aLogin.mszPasswordDigest, sizeof(aLogin.mszPasswordDigest));
  CopyCut(record.mszDeviceId, aLogin.mstrDeviceId.c_str());
  CopyCut(record.mszVersion, aLogin.mstrVersion.c_str());
  CopyCut(record.mszChannel, aLogin.mstrChannel.c_str());
  record.mucGuest = aLogin.mucGuest;
  record.miProductId = aLogin.miProductId;

  {
    COAutoLock lock(mpService->StateLock());
    STRU_OUSER_INFO& session = *mpService->Session();
    // The state is set before the send, so even an immediate answer finds the login pending; the
    // answer handler ignores answers in any other state.
    session.mucLoginState = STRU_OUSER_INFO::kLoginRequested;
    session.mstrUserName = aLogin.mstrUserName;
    std::memcpy(session.mszPasswordDigest, aLogin.mszPasswordDigest,
                sizeof(session.mszPasswordDigest));
    session.mstrVersion = aLogin.mstrVersion;
    session.mstrDeviceId = aLogin.mstrDeviceId;
    session.mstrChannel = aLogin.mstrChannel;
    session.mucGuest = aLogin.mucGuest;
    session.miProductId = aLogin.miProductId;
    // An empty name (a guest) keeps the id the last session had.
    if (!aLogin.mstrUserName.empty()) {
      std::int64_t iUserId = 0;
      // A numeric name sets the id, e.g. "12345" gives 12345; any other name resets it to 0 until
      // a successful answer brings the real id.
      session.miUserId = ParseNumericName(aLogin.mstrUserName, &iUserId) ? iUserId : 0;
    }
  }
  // The silence that triggers a re-login counts from this login, not from
  // whenever the last session heard its last heartbeat answer.
  mpService->RestartAnswerClock();
  // Needs a reply: 3 retries make at most 4 sends, 5 s apart.
  AutoSendPack(record, true, kLoginRetries, STRU_ZELL_CL_ACS_LGI_RQ::kMsgId);
  COCommon::SecureWipe(record.mszPassword, sizeof(record.mszPassword));
}

bool COBaseKernel::SessionForRequest(const char* apRequest, std::int64_t* apUserId,
                                     std::uint32_t* apSession) {
  if (mpService == nullptr) {
    return false;
  }
  bool bLoggedIn = false;
  // A closed kernel refuses without reading the session and leaves both outputs unwritten.
  if (mpService->IsOpen()) {
    COAutoLock lock(mpService->StateLock());
    const STRU_OUSER_INFO& session = *mpService->Session();
    // An id below 1 refuses the request even in the logged-in state, though the outputs are still
    // written.
    bLoggedIn = session.mucLoginState == STRU_OUSER_INFO::kLoggedIn && session.miUserId >= 1;
    *apUserId = session.miUserId;
    *apSession = session.muiSession;
  }
  if (!bLoggedIn) {
    roomkernel::PrintDiagnostic(stderr, "OMGKernel: %s not sent: not logged in\n", apRequest);
  }
  return bLoggedIn;
}

void COBaseKernel::GetUserInfo(std::int64_t aiUserId) {
  // The own id is discarded; the record carries the id being asked about.
  std::int64_t iOwnId = 0;
  STRU_ZELL_CL_ACS_GETUSERINFO_RQ record;
  if (!SessionForRequest("GetUserInfo", &iOwnId, &record.muiSession)) {
    return;
  }
  record.miUserId = aiUserId;
  AutoSendPack(record, true, kRequestRetries, STRU_ZELL_CL_ACS_GETUSERINFO_RQ::kMsgId);
}

void COBaseKernel::ChgSelfInfo(const STRU_OCHG_INFO_LIST* apList) {
  // Rejects a null list, a negative count, more than 255 items, or a missing item array with a
  // non-zero count, all before the session is checked.
  if (apList == nullptr || apList->miCount < 0 ||
      static_cast<std::size_t>(apList->miCount) > kMaxProfileItems ||
      (apList->miCount > 0 && apList->mpItems == nullptr)) {
    roomkernel::PrintDiagnostic(
        stderr, "OMGKernel: ChgSelfInfo not sent: a list of 0 to %zu items is needed\n", kMaxProfileItems);
    return;
  }
  STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390 record;
  if (!SessionForRequest("ChgSelfInfo", &record.miUserId, &record.muiSession)) {
    return;
  }
  static_assert(sizeof(STRU_OCHG_SELF_INFO_ITEM::mszValue) == kMaxProfileValueBytes + 1);
  record.mItems.resize(static_cast<std::size_t>(apList->miCount));
  for (std::size_t i = 0; i < record.mItems.size(); ++i) {
    // Types are cut to 8 bits, so a type of 256 is sent as 0.
    record.mItems[i].mucType = static_cast<std::uint8_t>(apList->mpItems[i].miType);
    CopyCut(record.mItems[i].mszValue, apList->mpItems[i].mpszValue);
  }
  // The trailing value of the profile-change record the server expects.
  record.mucTrailValue = 8;
  AutoSendPack(record, true, kRequestRetries, STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390::kMsgId);
}

void COBaseKernel::DownHallRoom() {
  STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ record;
  if (!SessionForRequest("DownHallRoom", &record.miUserId, &record.muiSession)) {
    return;
  }
  AutoSendPack(record, true, kRequestRetries, STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ::kMsgId);
}

void COBaseKernel::GetUserValueInfo(std::int64_t aiUserId) {
  std::int64_t iOwnId = 0;
  STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ record;
  if (!SessionForRequest("GetUserValueInfo", &iOwnId, &record.muiSession)) {
    return;
  }
  record.miUserId = aiUserId;
  AutoSendPack(record, true, kRequestRetries, STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ::kMsgId);
}

void COBaseKernel::StoreRoomId(int aiOperation, int aiRoomId, const char* apRoomName) {
  STRU_ZELL_CL_ACS_STORE_ROOM_ID record;
  if (!SessionForRequest("StoreRoomId", &record.miUserId, &record.muiSession)) {
    return;
  }
  static_assert(sizeof(record.mszRoomName) == kMaxRoomNameBytes + 1);
  // The operation is cut to 8 bits, like the item types above.
  record.mucOperation = static_cast<std::uint8_t>(aiOperation);
  record.miRoomId = aiRoomId;
  // A longer name would not fit its field and the request would not go out;
  // the server knows the room by its id.
  CopyCut(record.mszRoomName, apRoomName);
  AutoSendPack(record, true, kRequestRetries, STRU_ZELL_CL_ACS_STORE_ROOM_ID::kMsgId);
}

void COBaseKernel::ChgStatus(std::uint8_t aucOldStatus, std::uint8_t aucNewStatus) {
  STRU_ZELL_CL_ACS_CHG_STATUS_CM record;
  if (!SessionForRequest("ChgStatus", &record.miUserId, &record.muiSession)) {
    return;
  }
  record.mucOldStatus = aucOldStatus;
  record.mucNewStatus = aucNewStatus;
  // Sent once, with no reply awaited and no retries.
  AutoSendPack(record, false, 0, STRU_ZELL_CL_ACS_CHG_STATUS_CM::kMsgId);
  // Status 0 marks the local session logged out after the send, so SessionForRequest refuses later
  // requests until a new login succeeds.
  if (aucNewStatus == 0) {
    COAutoLock lock(mpService->StateLock());
    mpService->Session()->mucLoginState = STRU_OUSER_INFO::kNotLoggedIn;
  }
}

void COBaseKernel::Logout() {
  std::lock_guard<std::recursive_mutex> loginLock(mLoginLock);
  // Failover is ended and the socket closed before the state lock is taken, since that lock must
  // not be held while closing; the emptied digest then makes any Relogin return false.
  mpService->ServerChoice()->EndFailover();
  mpService->Close();
  mpService->ResetSessionKey();
  COAutoLock lock(mpService->StateLock());
  STRU_OUSER_INFO& session = *mpService->Session();
  COCommon::SecureWipe(session.mszPasswordDigest, sizeof(session.mszPasswordDigest));
}
