// The settings file and the saved-account list as found on disk: whatever the
// bytes, loading reads them or starts empty, and every typed read answers.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/model/QVSavedAccounts.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/SecretStore.h"

namespace {

class NoKeyring final : public qv::ISecretStore {
 public:
  bool isAvailable() override { return false; }
  bool storeSecret(std::string_view, std::string_view) override { return false; }
  std::optional<std::string> lookupSecret(std::string_view) override { return std::nullopt; }
  bool removeSecret(std::string_view) override { return false; }
};

// A folder of its own for one run, removed after it (libFuzzer ends the
// process without running exit handlers).
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) mPath = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, error);
  }
  const std::filesystem::path& path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

// A plain write: the loader is under test here, not the atomic writer (whose
// flushes would slow every run).
bool place(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Scratch scratch;
  if (scratch.path().empty()) return 0;
  const std::filesystem::path file = scratch.path() / "settings.json";
  if (!place(file, bytes)) return 0;
  NoKeyring keyring;
  {
    qv::QVUserDefaults defaults(file, keyring);
    for (const char* key : {"isFirstLAUNCH", "UserID", "QV_ROOM_VOLUME_SAVE", "UDID",
                            "periousDeleteTemporary", "showUpgradeAlertTime"}) {
      static_cast<void>(defaults.boolForKey(key));
      static_cast<void>(defaults.integerForKey(key));
      static_cast<void>(defaults.doubleForKey(key));
      static_cast<void>(defaults.stringForKey(key));
      static_cast<void>(defaults.dateForKey(key));
      static_cast<void>(defaults.objectForKey(key));
    }
  }
  if (!place(file, bytes)) return 0;
  qv::QVSavedAccounts accounts(file, keyring);
  static_cast<void>(accounts.sortedAccounts(1));
  return 0;
}
