#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/platform/WriteBehindFile.h"

namespace qv {

class ISecretStore;

// One remembered account of the login window's list.
struct QVSavedAccount {
  std::string UDID;      // login name, the list's key
  std::string Password;  // "" when blanked or not remembered
  std::string Name;      // nickname, or the user id as text when it has none
  bool chirrup = false;  // signs in through the microblog
  std::int32_t photoNum = 0;
  std::int64_t UserID = 0;

  bool operator==(const QVSavedAccount&) const = default;
};

// The saved-account list ("more_accountList"): at most kCapacity accounts by
// login name. Saving an account that is listed replaces it where it is; a new
// one on a full list evicts the account used least recently. Passwords are
// kept in the secret store, one per login name, and never in the list file.
//
// The list is read from its file once and written behind its changes, off
// the calling thread (a burst of changes is one atomic write); flush() waits
// for the disk. The file is never written over unread: one that cannot be
// understood is moved aside as "<file>.corrupt" and the list starts empty;
// while it cannot be read (or not moved aside), the list reads as empty,
// every change fails and the next call reads the file again.
//
// File: {login name: {"UDID", "Name", "chirrup", "photoNum", "UserID",
// "lastUsed"}}, "lastUsed" a counter that grows with every save.
class QVSavedAccounts {
 public:
  static constexpr std::size_t kCapacity = 10;

  // `secrets` must outlive this object.
  QVSavedAccounts(std::filesystem::path file, ISecretStore& secrets);

  // Every account by login name, with its password.
  std::map<std::string, QVSavedAccount> accounts() const;
  std::optional<QVSavedAccount> account(std::string_view loginName) const;
  // Adds or replaces the account and marks it the most recently used. An
  // empty password removes the remembered one. False when the list could not
  // be written; a password the keyring refuses is logged and left out.
  bool saveAccount(const QVSavedAccount& account);
  // Forgets the password of a listed account and keeps the entry; nothing
  // happens to an account that is not listed.
  bool blankPassword(std::string_view loginName);
  bool removeAccount(std::string_view loginName);

  // The accounts sorted with sortAccount (the signed-in user first, then by
  // id); nullopt when the list is empty.
  std::optional<std::vector<QVSavedAccount>> sortedAccounts(std::int64_t currentUserID) const;

  // -1 when `a` goes before `b`: the account of the signed-in user first,
  // then ascending by user id; 0 when neither goes first.
  static int sortAccount(const QVSavedAccount& a, const QVSavedAccount& b,
                         std::int64_t currentUserID);

  static std::string secretKey(std::string_view loginName);

  // Waits until the file holds every change; false when it could not be
  // written.
  bool flush();

 private:
  struct Entry {
    QVSavedAccount account;  // without its password
    std::uint64_t lastUsed = 0;
  };
  // The list, read once it reads; nullopt when the file is there but cannot
  // be read, or cannot be understood nor moved aside.
  std::optional<std::map<std::string, Entry>> readLocked() const;
  bool writeLocked(const std::map<std::string, Entry>& entries);

  const std::filesystem::path mFile;
  ISecretStore& mSecrets;
  mutable std::mutex mLock;  // one read-modify-write at a time
  // Guarded by mLock: read once, unless the read failed.
  mutable std::optional<std::map<std::string, Entry>> mEntries;
  // Guarded by mLock: that the list cannot be written was logged (once a
  // run: the list is read at every use until then).
  mutable bool mToldUnwritable = false;
  WriteBehindFile mWriter;
};

}  // namespace qv
