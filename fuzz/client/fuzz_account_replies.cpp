// The answers of the account web services, as the account manager reads
// them (GB18030 first): the other-account logins, feedback, purchase-record
// pages, the QR-code login and the photo upload. No crash, no hang, and a
// photo result is one of its three codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/model/QVUitilyText.h"
#include "client/services/QVAccountReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : {std::string(bytes), qv::QVUitilyText::exchangeString(bytes)}) {
    const qv::QVOtherLoginAnswer chirrup = qv::chirrupTokenLoginAnswer(text);
    const qv::QVOtherLoginAnswer qq = qv::qqLoginAnswer(text);
    if (chirrup.accepted && !chirrup.reason.empty()) std::abort();
    if (!qq.accepted && (!qq.userName.empty() || !qq.password.empty())) std::abort();
    (void)qv::feedbackAccepted(text);
    (void)qv::purchaseRecordPage(text);
    (void)qv::qrLoginAnswer(text);
    const qv::QVPhotoUploadResult photo = qv::photoUploadResult(text);
    if (photo.result != 0 && photo.result != 1 && photo.result != 5) std::abort();
    if (photo.photoNumber.has_value() != (photo.result == 1) || (photo.photoNumber && *photo.photoNumber < 0)) {
      std::abort();
    }
  }
  return 0;
}
