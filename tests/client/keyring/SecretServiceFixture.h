#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/client/support/TempDir.h"

namespace qv::testing {

// A program started by the test, ended (SIGTERM) and reaped with the object.
class Child {
 public:
  // `input`: written to its standard input, which then closes. Its standard
  // output goes to `outputFd` when that is not -1.
  Child(const std::vector<std::string>& argv, const std::string& input, int outputFd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return mPid > 0; }

 private:
  pid_t mPid = -1;
};

// Whether `name` gets an owner on the bus at `address` within 20 s, watched
// through the bus's own signal rather than by asking again and again.
bool waitForBusName(const std::string& address, const char* name);

// Waits for the background store's news.
class News {
 public:
  void arrived();
  bool waitFor(int count);

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  int mCount = 0;
};

// A Secret Service of its own (gnome-keyring-daemon, with an unlocked login
// collection) on a D-Bus session bus that the test starts, so that no user's
// keyring is ever touched. A process picks its session bus once, at its
// first keyring call, and ends itself when that bus goes: one test per
// program.
class SecretServiceFixture : public ::testing::Test {
 protected:
  // The bus name of the prompter the keyring asks to show its prompts (an
  // unlock dialogue); empty for the desktop's own.
  explicit SecretServiceFixture(std::string prompterName = {}) : mPrompterName(std::move(prompterName)) {}
  void SetUp() override;

  const std::string& busAddress() const { return mBusAddress; }

  TempDir dir;

 private:
  std::string mPrompterName;
  std::string mBusAddress;
  std::optional<Child> mBus;
  std::optional<Child> mKeyring;
};

}  // namespace qv::testing
