#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVSavedAccounts.h"
#include "client/platform/Paths.h"
#include "client/platform/WriteBehindFile.h"

namespace qv {

class IMainLoop;
class ISecretStore;
class QVUitilyDelegate;
class QVUserDefaults;

// The files side of the settings object: the "Resource" tree under the data
// folder and the archived lists in it.
//
//   Resource/                      archived lists (one JSON file per name)
//   Resource/ResourceImages/       files saved by name: images, "Word_410.zlw"
//   Resource/ResourceImages/userPhoto/
//   Resource/ResourceImages/EmotionsImage/
//   Resource/ResourceTemporary/    temporary files, purged once a day
//
// Names given to these operations are plain file names; one that could leave
// its folder ("../x", "a/b") is refused. Paths are returned as text, and
// "nothing" where a file does not exist. Files are written atomically and
// readable by their owner only. Any thread: image downloads save from their
// workers (each its own name).
//
// The archived lists are written behind their changes (entering a room
// rewrites several, and the room's first lines must not wait for the disk):
// a read sees the last list handed in at once, flushArchives() waits for the
// disk, and the destructor flushes. The purchase records (products and
// transactions) are the exception: a payment goes ahead only once they are
// on disk, so they are written before their calls return. Each name has one
// of the two ways to the disk, never both.
class QVUitilyFiles {
 public:
  // `defaults`, `secrets` and `clock` must outlive this object.
  QVUitilyFiles(const Paths& paths, QVUserDefaults& defaults, ISecretStore& secrets,
                const IMainLoop& clock);

  // Not owned; null while no one is signed in.
  void setDelegate(QVUitilyDelegate* delegate) { mDelegate = delegate; }

  // "" without a data folder, so that every path built on it is relative.
  std::string resourcePath() const;
  // Makes Resource when missing; logs the path, and again when that fails.
  void createFileAtApplicationResource();
  // Makes Resource/<name>; "userPhoto" and "EmotionsImage" go below
  // ResourceImages.
  bool createFileAtApplicationResourceWithName(std::string_view name);
  // Writes ResourceImages/<name>, replacing a file there.
  bool saveFileAtApplicationResource(std::string_view data, std::string_view name);
  // Removes ResourceImages/<name>; true also when there was none.
  bool deleteFileAtResource(std::string_view name);
  std::optional<std::string> PathAtApplicationResource(std::string_view name) const;
  std::optional<std::string> PathAtApplicationResourceFace(std::string_view name) const;
  std::optional<std::string> PathAtApplicationResourceUserPhoto(std::string_view name) const;
  // Write ResourceImages/EmotionsImage/<name> and ResourceImages/userPhoto/<name>,
  // making the folder when missing.
  bool saveFileAtApplicationResourceFace(std::string_view data, std::string_view name);
  bool saveFileAtApplicationResourceUserPhoto(std::string_view data, std::string_view name);
  // Places a copy of `source` as ResourceImages/<name>; false when that file
  // exists already or either text is missing. The source stays: it belongs to
  // the application's read-only resources.
  bool moveFileToApplicationResourceWithPath(const std::optional<std::string>& source,
                                             std::optional<std::string_view> name);
  // Writes ResourceTemporary/<name>; the first temporary file starts the
  // purge's day.
  bool saveFileAtTemporary(std::string_view data, std::string_view name);
  std::optional<std::string> PathAtTemporary(std::string_view name) const;
  // The purge: ResourceTemporary goes once more than a day has passed since
  // the stamp, and the stamp then starts a new day. Without a stamp, stamps.
  void deleteFileAtTemporary();

  // A resource of the application by name and type.
  std::string pathWithName(std::string_view name, std::string_view type) const;
  // Resource/<name>.
  std::string pathListWithName(std::string_view name) const;
  // Archives `object` as Resource/<name> behind the caller; null writes
  // nothing. True once the list is handed to the writer; a write that then
  // fails is logged and tried again at the next change or flush. The
  // purchase records ("path_productList", "path_tansactionList") are always
  // on disk when this returns (true when they are), whichever call writes
  // them; the saved accounts' file is refused (savedAccounts() owns it).
  bool recodeListAtApplicationResource(const nlohmann::json& object, std::string_view name);
  // The archived object of Resource/<name>; nothing when missing or unreadable.
  std::optional<nlohmann::json> localListWithFileName(std::string_view name) const;
  // Waits until every archived list handed in is on disk; false when one
  // could not be written. Called at quit.
  bool flushArchives();

  std::string pathFlowNumItem() const;
  std::optional<nlohmann::json> localFlowNumItem() const;
  bool recodeSaveFlowNumItemAtApplicationResource(const nlohmann::json& item);
  std::string pathProductList() const;
  std::optional<nlohmann::json> localProductList() const;
  bool recodeProductListAtApplicationResource(const nlohmann::json& list);
  std::string pathTransactionList() const;
  std::optional<nlohmann::json> localTransactionList() const;
  bool recodeTransactionListAtApplicationResource(const nlohmann::json& list);
  std::string pathGiftList() const;
  std::optional<nlohmann::json> localGiftList() const;
  // An empty list writes nothing: the last full list stays.
  bool recodeGiftListAtApplicationResource(const nlohmann::json& list);
  std::string pathRecentRoomList() const;

  // The folders it keeps its files in.
  const Paths& paths() const { return mPaths; }

  // The saved-account list ("more_accountList").
  QVSavedAccounts& savedAccounts() { return mSavedAccounts; }
  // Its accounts, the signed-in user's first; nothing when it is empty.
  std::optional<std::vector<QVSavedAccount>> getAccountUserList() const;

 private:
  std::filesystem::path resourceDir() const { return mPaths.resourceDir(); }
  std::filesystem::path imagesDir() const;
  std::filesystem::path temporaryDir() const;
  std::optional<std::string> existing(const std::filesystem::path& folder, std::string_view name) const;
  bool save(const std::filesystem::path& folder, std::string_view data, std::string_view name);

  const Paths mPaths;
  QVUserDefaults& mDefaults;
  const IMainLoop& mClock;
  QVSavedAccounts mSavedAccounts;
  QVUitilyDelegate* mDelegate = nullptr;
  mutable std::mutex mArchivesLock;
  // Guarded by mArchivesLock: the bytes last handed to the writer, by name,
  // which reads see before the disk has them.
  std::map<std::string, std::string, std::less<>> mArchives;
  // Declared last: destroyed first, so its final flush runs while everything
  // above still stands.
  WriteBehindFiles mArchiveWriter;
};

}  // namespace qv
