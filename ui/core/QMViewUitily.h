#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "client/model/QVImageHosts.h"
#include "client/platform/WorkQueue.h"
#include "ui/core/Font.h"

namespace qv {
class IMainLoop;
class NotificationCenter;
class QVBaseItem;
class QVFormRequest;
class QVHTTPClient;
class QVUitilyFiles;
}  // namespace qv

namespace qv::ui {

class IImageDecoder;
class Picture;
class QMAppDelegate;
class QVDownImageOperation;

// What the view utility works with. The application passes the process's
// pieces and the toolkit's decoder and browser; tests pass their own.
struct QMViewUitilyEnvironment {
  IMainLoop* loop = nullptr;                    // must outlive the utility
  NotificationCenter* notifications = nullptr;  // on `loop`; must outlive the utility
  QVUitilyFiles* files = nullptr;               // the cache folders; must outlive the utility
  QVHTTPClient* http = nullptr;                 // on `loop`; must outlive the utility
  const IImageDecoder* decoder = nullptr;       // must outlive the utility
  QVImageHosts imageHosts;
  // Opens an address in the user's browser; true when it could.
  std::function<bool(const std::string& address)> openBrowser;
  std::chrono::milliseconds downloadTimeOut{15'000};
};

// The view utility every window uses: the names of a user's level, power and
// seller icons, photo file names and addresses, the image download queue,
// text attributes, the application delegate and the upgrade address opener.
//
// Downloads: at most two at a time. An address already waiting or on its way
// is not queued again. A fetched picture that decodes is kept in the cache
// folder of its save type (ImageCache.h) and then announced through the
// notification centre under its address, with the picture
// (std::shared_ptr<const Picture>) as object. A failure (no answer, a time-out,
// an answer too large, bytes that are no picture) announces nothing and keeps
// nothing, so the next request fetches again.
//
// Main thread only.
class QMViewUitily {
 public:
  static constexpr std::size_t kMaxConcurrentDownloads = 2;
  // No picture the windows show comes near this.
  static constexpr std::size_t kMaxImageBytes = 4 * 1024 * 1024;

  explicit QMViewUitily(QMViewUitilyEnvironment environment);
  // Downloads still on their way are dropped; a decode under way finishes.
  ~QMViewUitily();
  QMViewUitily(const QMViewUitily&) = delete;
  QMViewUitily& operator=(const QMViewUitily&) = delete;

  // Not owned; the application sets it once its delegate exists. Null before.
  QMAppDelegate* appDelegate() const { return mAppDelegate; }
  void setAppDelegate(QMAppDelegate* delegate) { mAppDelegate = delegate; }

  // Opens an upgrade address in the user's browser. The address comes from
  // the update service: only an http or https address is opened. False when
  // it was not.
  bool openUpgradeUrl(const std::string& address);
  // Opens a web page in the user's browser, under the same rule: only an
  // http or https address. False when it was not opened.
  bool openWebPage(const std::string& address);

  // A fresh set: black, the font when one is given, left-aligned, wrapped at
  // words, written left to right.
  static TextAttributes defaultTextAttributes(const std::optional<Font>& font);

  // "Icon_peer<n>.gif" for a peer level of 1 or more; else "QuaverStar<v>.gif"
  // for a VIP level of 1 to 127, "PurpleVip<v-127>.gif" for 128 to 136;
  // nothing otherwise.
  static std::optional<std::string> userLevelImageName(std::int32_t peerLevel, std::int32_t vipLevel);
  static std::optional<std::string> userLevelFullImageName(std::int32_t peerLevel, std::int32_t vipLevel);
  // "Icon_user_power<p>" (".png" in the full form) for a power of 1 or more.
  static std::optional<std::string> userPowerImageName(std::int32_t power);
  static std::optional<std::string> userPowerFullImageName(std::int32_t power);
  // "Icon_user_seller" (".png" in the full form) for a seller.
  static std::optional<std::string> userSellerImageName(bool seller);
  static std::optional<std::string> userSellerFullImageName(bool seller);
  // "<n>.png" for a stock photo (a number below 32000, negative ones too),
  // "<user>_<n>.png" for an uploaded one.
  static std::string photoImageString(std::int32_t photoNum, std::int64_t userID);
  // The cache a photo is kept in: a stock photo's for good, an uploaded
  // one's for the day.
  static std::int32_t photoSaveType(std::int32_t photoNum);
  // The photo's address on the stock-photo or the uploaded-photo host.
  std::string photoImageURL(std::int32_t photoNum, std::int64_t userID) const;

  // Queues the download of `imageUrl`; an empty address queues nothing.
  void addDownImageWithImageUrl(const std::string& imageUrl, std::int32_t saveType,
                                std::shared_ptr<QVBaseItem> objectItem = nullptr);
  // Queues `operation` unless one for an equal address waits or runs.
  void addOperationAtdownImageQueue(std::shared_ptr<QVDownImageOperation> operation);

  // Whether a download of `imageUrl` waits or runs.
  bool isDownloading(const std::string& imageUrl) const { return mQueuedUrls.contains(imageUrl); }
  // The cached file of `imageUrl` for `saveType`, when there is one.
  std::optional<std::string> cachedImagePath(std::string_view imageUrl, std::int32_t saveType) const;
  NotificationCenter& notifications() const { return *mEnvironment.notifications; }

 private:
  using Operation = std::shared_ptr<QVDownImageOperation>;

  void startWaiting();
  void fetched(const Operation& operation, const std::shared_ptr<QVFormRequest>& request);
  // Decodes and keeps the picture; on a worker.
  void decodeAndStore(const Operation& operation, const std::shared_ptr<QVFormRequest>& request);
  void finished(const Operation& operation, std::shared_ptr<const Picture> picture, bool stored);
  void appendToLocalGiftList(const Operation& operation);
  // `what` names the address in the log lines.
  bool openInBrowser(const std::string& address, const char* what);

  const QMViewUitilyEnvironment mEnvironment;
  QMAppDelegate* mAppDelegate = nullptr;
  std::deque<Operation> mWaiting;
  std::unordered_set<std::string> mQueuedUrls;  // waiting or running
  std::size_t mRunning = 0;
  // Completions run only while this lives.
  std::shared_ptr<QMViewUitily*> mAlive;
  // Last, so it ends first: its end waits for a decode under way while the
  // rest still stands.
  ThreadWorkQueue mWorkers;
};

}  // namespace qv::ui
