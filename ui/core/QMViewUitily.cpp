/*
 * Builds icon and photo file names and photo addresses, opens http or https addresses in the
 * browser, and runs an image download queue that never holds one address twice. A queued operation
 * waits in mWaiting with its address in mQueuedUrls. startWaiting starts HTTP requests until
 * kMaxConcurrentDownloads are running. fetched hands a non-empty answer to decodeAndStore on the
 * mWorkers thread, which posts its result back to finished on the main loop; finished frees the
 * slot, announces the picture and starts the next waiting operation. Each completion holds only a
 * weak pointer to mAlive, so completions that arrive after the utility is gone do nothing.
 */
#include "ui/core/QMViewUitily.h"

#include <cassert>
#include <utility>

#include <nlohmann/json.hpp>

#include "client/model/QVGiftItem.h"
#include "client/model/QVUitilyFiles.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVFormRequest.h"
#include "client/services/QVHTTPClient.h"
#include "ui/core/ImageCache.h"
#include "ui/core/Picture.h"
#include "ui/core/QVDownImageOperation.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {

namespace {

// VIP levels 1 to 127 use QuaverStar icons and 128 to 136 use PurpleVip icons counted from 1, so
// VIP 130 gives "PurpleVip3.gif".
constexpr std::int32_t kLastQuaverStarVip = 127;
constexpr std::int32_t kLastPurpleVip = 136;
constexpr char kStockPhotoPath[] = "/zell/client/3.0/face/80/";
constexpr char kUploadedPhotoPath[] = "/upload/uploadimg/";

// What a log line may show of an address: queries can carry tokens.
std::string loggable(std::string_view address) {
  return std::string(address.substr(0, address.find_first_of("?#")));
}

// An empty optional passes through unchanged, so a missing icon stays missing instead of becoming
// a bare extension.
std::optional<std::string> withType(std::optional<std::string> name, const char* type) {
  if (name) *name += type;
  return name;
}

}  // namespace

QMViewUitily::QMViewUitily(QMViewUitilyEnvironment environment)
    : mEnvironment(std::move(environment)),
      mAlive(std::make_shared<QMViewUitily*>(this)),
      mWorkers("qv-image", kMaxConcurrentDownloads) {
  // The assert only runs in debug builds, and later code dereferences these pointers without
  // checking them.
  assert(mEnvironment.loop && mEnvironment.notifications && mEnvironment.files && mEnvironment.http &&
         mEnvironment.decoder && "the view utility needs every collaborator");
}

QMViewUitily::~QMViewUitily() = default;

bool QMViewUitily::openUpgradeUrl(const std::string& address) { return openInBrowser(address, "upgrade address"); }

bool QMViewUitily::openWebPage(const std::string& address) { return openInBrowser(address, "web page"); }

bool QMViewUitily::openInBrowser(const std::string& address, const char* what) {
  if (!isBrowsableAddress(address)) {
    Log("%s refused: not an http or https address", what);
    return false;
  }
  // An unset openBrowser counts as a failure, the same as one that returns false.
  if (!mEnvironment.openBrowser || !mEnvironment.openBrowser(address)) {
    Log("%s %s: the browser could not be opened", what, loggable(address).c_str());
    return false;
  }
  return true;
}

TextAttributes QMViewUitily::defaultTextAttributes(const std::optional<Font>& font) {
  TextAttributes attributes;
  attributes.foregroundColor = "000000";
  attributes.font = font;
  attributes.alignment = TextAlignment::kLeft;
  attributes.lineBreakMode = LineBreakMode::kWordWrapping;
  attributes.writingDirection = WritingDirection::kLeftToRight;
  return attributes;
}

std::optional<std::string> QMViewUitily::userLevelImageName(std::int32_t peerLevel, std::int32_t vipLevel) {
  // The peer level wins over the VIP level: peer 2 with VIP 50 gives "Icon_peer2.gif".
  if (peerLevel >= 1) return "Icon_peer" + std::to_string(peerLevel) + ".gif";
  if (vipLevel >= 1 && vipLevel <= kLastQuaverStarVip) return "QuaverStar" + std::to_string(vipLevel) + ".gif";
  if (vipLevel > kLastQuaverStarVip && vipLevel <= kLastPurpleVip) {
    return "PurpleVip" + std::to_string(vipLevel - kLastQuaverStarVip) + ".gif";
  }
  return std::nullopt;
}

std::optional<std::string> QMViewUitily::userLevelFullImageName(std::int32_t peerLevel, std::int32_t vipLevel) {
  // Level names already end in ".gif", so the full name equals the short one.
  return userLevelImageName(peerLevel, vipLevel);
}

std::optional<std::string> QMViewUitily::userPowerImageName(std::int32_t power) {
  if (power < 1) return std::nullopt;
  return "Icon_user_power" + std::to_string(power);
}

std::optional<std::string> QMViewUitily::userPowerFullImageName(std::int32_t power) {
  return withType(userPowerImageName(power), ".png");
}

std::optional<std::string> QMViewUitily::userSellerImageName(bool seller) {
  if (!seller) return std::nullopt;
  return "Icon_user_seller";
}

std::optional<std::string> QMViewUitily::userSellerFullImageName(bool seller) {
  return withType(userSellerImageName(seller), ".png");
}

std::string QMViewUitily::photoImageString(std::int32_t photoNum, std::int64_t userID) {
  // The text helper takes the user ID first, so the arguments are swapped here.
  return QVUitilyText::photoImageString(userID, photoNum);
}

std::int32_t QMViewUitily::photoSaveType(std::int32_t photoNum) {
  // Numbers below kFirstUploadedPhoto are stock photos kept as resource images; every other number
  // is kept as temporary.
  return photoNum < QVUserItem::kFirstUploadedPhoto ? save_type::kResourceImages : save_type::kTemporary;
}

std::string QMViewUitily::photoImageURL(std::int32_t photoNum, std::int64_t userID) const {
  const QVImageHosts& hosts = mEnvironment.imageHosts;
  if (photoNum < QVUserItem::kFirstUploadedPhoto) {
    // For stock photo 5, the path becomes kStockPhotoPath followed by "5.png" on the stock-image
    // host, whatever the user ID.
    return QVImageHosts::url(hosts.stockImage, kStockPhotoPath + photoImageString(photoNum, userID));
  }
  return QVImageHosts::url(hosts.uploadedPhoto, kUploadedPhotoPath + photoImageString(photoNum, userID));
}

void QMViewUitily::addDownImageWithImageUrl(const std::string& imageUrl, std::int32_t saveType,
                                            std::shared_ptr<QVBaseItem> objectItem) {
  if (imageUrl.empty()) return;
  addOperationAtdownImageQueue(std::make_shared<QVDownImageOperation>(imageUrl, saveType, std::move(objectItem)));
}

void QMViewUitily::addOperationAtdownImageQueue(std::shared_ptr<QVDownImageOperation> operation) {
  // A null operation is dropped. If insert reports the address already present, the address is
  // waiting or running, so the duplicate is dropped.
  if (!operation || !mQueuedUrls.insert(operation->imageUrl()).second) return;
  mWaiting.push_back(std::move(operation));
  startWaiting();
}

std::optional<std::string> QMViewUitily::cachedImagePath(std::string_view imageUrl, std::int32_t saveType) const {
  return ui::cachedImagePath(*mEnvironment.files, imageUrl, saveType);
}

void QMViewUitily::startWaiting() {
  // With three operations waiting, two start here and the third starts when finished frees a slot.
  while (mRunning < kMaxConcurrentDownloads && !mWaiting.empty()) {
    Operation operation = std::move(mWaiting.front());
    mWaiting.pop_front();
    // The slot is counted before the request starts. finished gives it back on every path,
    // including an error, an empty answer or bytes that do not decode.
    ++mRunning;
    auto request = std::make_shared<QVFormRequest>(operation->imageUrl());
    request->setTimeOut(mEnvironment.downloadTimeOut);
    request->setMaxResponseBytes(kMaxImageBytes);
    // Pictures are compressed already.
    request->setAllowCompressedResponse(false);
    mEnvironment.http->startAsynchronous(
        std::move(request), [alive = std::weak_ptr(mAlive), operation](const std::shared_ptr<QVFormRequest>& answer) {
          if (const auto self = alive.lock()) (*self)->fetched(operation, answer);
        });
  }
}

void QMViewUitily::fetched(const Operation& operation, const std::shared_ptr<QVFormRequest>& request) {
  // An error or an empty body ends the operation without a picture. Only the empty-body case is
  // logged here.
  if (request->error() || request->responseData().empty()) {
    if (!request->error()) Log("image %s: empty answer", loggable(operation->imageUrl()).c_str());
    finished(operation, nullptr, false);
    return;
  }
  // Capturing this raw relies on mWorkers being destroyed first, since it is declared last, while
  // the other members still exist.
  mWorkers.async([this, operation, request] { decodeAndStore(operation, request); });
}

void QMViewUitily::decodeAndStore(const Operation& operation, const std::shared_ptr<QVFormRequest>& request) {
  const std::string& bytes = request->responseData();
  std::shared_ptr<const Picture> picture = mEnvironment.decoder->decode(bytes);
  bool stored = false;
  if (!picture) {
    Log("image %s: %zu bytes that are no picture", loggable(operation->imageUrl()).c_str(), bytes.size());
  } else {
    // The bytes are stored only when they decode, so undecodable bytes leave nothing in the cache
    // and the next request fetches again.
    stored = storeImage(*mEnvironment.files, operation->imageUrl(), operation->saveType(), bytes);
  }
  // finished touches mQueuedUrls, mRunning and the gift list, which are main-thread state, so it
  // is posted to the loop rather than called from the worker.
  mEnvironment.loop->post([alive = std::weak_ptr(mAlive), operation, picture = std::move(picture), stored] {
    if (const auto self = alive.lock()) (*self)->finished(operation, picture, stored);
  });
}

void QMViewUitily::finished(const Operation& operation, std::shared_ptr<const Picture> picture, bool stored) {
  // The gift list is written here on the main thread only: two downloads
  // appending at once would each write back a list without the other's gift.
  if (stored && operation->saveType() == save_type::kResourceImages) appendToLocalGiftList(operation);
  // The address is erased before startWaiting, so after a failure it can be queued again.
  mQueuedUrls.erase(operation->imageUrl());
  --mRunning;
  if (picture) mEnvironment.notifications->post(operation->imageUrl(), std::move(picture));
  startWaiting();
}

void QMViewUitily::appendToLocalGiftList(const Operation& operation) {
  // Only operations that carry a QVGiftItem append to the list; other resource images leave it
  // untouched.
  const auto gift = std::dynamic_pointer_cast<QVGiftItem>(operation->objectItem());
  if (!gift) return;
  nlohmann::json list = mEnvironment.files->localGiftList().value_or(nlohmann::json::array());
  // A missing list or a non-array value is replaced by a fresh array, and the non-array value is
  // lost.
  if (!list.is_array()) list = nlohmann::json::array();
  list.push_back(gift->encodeWithCoder());
  // A failed write is only logged; the picture is still announced afterwards.
  if (!mEnvironment.files->recodeGiftListAtApplicationResource(list)) {
    Log("gift %lld: the local gift list could not be written", static_cast<long long>(gift->ID()));
  }
}

}  // namespace qv::ui
