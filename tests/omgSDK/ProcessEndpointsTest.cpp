// The process-wide kernels and the process's endpoints setting, in a program
// of their own: the setting is read once per process, so no other test may
// have touched it first.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/Endpoints.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "omgSDK/RoomKernel/OMGKernel.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "testbed/FakePushServer.h"
#include "testbed/PushWire.h"
#include "testbed/omg/FakeAccountServer.h"
#include "testbed/omg/OmgHarness.h"
#include "testbed/omg/OmgWire.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kWait{5000};
constexpr std::uint16_t kLogin = 102;
constexpr std::uint64_t kPushUserId = 42;

std::size_t Occurrences(const std::string& astrText, const std::string& astrPart) {
  std::size_t count = 0;
  for (std::size_t at = astrText.find(astrPart); at != std::string::npos;
       at = astrText.find(astrPart, at + 1)) {
    ++count;
  }
  return count;
}

// An endpoints file that QUAVER_ENDPOINTS names is all it takes to point both
// kernels at servers on 127.0.0.x; the compiled-in endpoints stay as they
// are, and the overrides are announced once.
TEST(ProcessEndpointsTest, BothKernelsReachTheServersTheEndpointsFileNames) {
  auto accounts = testbed::FakeAccountServer::StartOnCommonPort({"127.0.0.2"});
  ASSERT_EQ(accounts.size(), 1u);
  testbed::FakeAccountServer& account = *accounts[0];
  testbed::FakePushServer push("127.0.0.3");

  char path[] = "/tmp/endpoints-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  std::string text = "# the local testbed\n";
  text += "account.primary = 127.0.0.2\n";
  text += "account.port = " + std::to_string(account.Port()) + "\n";
  text += "push.host = 127.0.0.3\n";
  text += "push.port = " + std::to_string(push.Port()) + "\n";
  text += "web.list = http://127.0.0.4/list\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  ASSERT_EQ(setenv(endpoints::kFileVariable, path, 1), 0);

  // The account kernel is the process's own, and ends only at exit: like
  // the client's, the process object it calls outlives it, made before it
  // so that it is destroyed after it.
  static testbed::OmgRecordingProcess omgProcess;
  ::testing::internal::CaptureStderr();
  const CEndpoints& setting = ProcessEndpoints();
  IOMGKernel* omg = nullptr;
  GetOMGKernel(&omg);
  ISdkKernel* sdk = nullptr;
  GetSDKKernel(&sdk);
  const std::string announced = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(&ProcessEndpoints(), &setting);
  EXPECT_EQ(Occurrences(announced, std::string("endpoints: overrides active from ") + path + "\n"),
            1u)
      << announced;
  EXPECT_EQ(setting.Find("web.list"), "http://127.0.0.4/list") << "a key for later parts";
  EXPECT_FALSE(UseEndpointsFile(path)) << "the setting is in use already";

  // The account kernel logs in where the file says.
  omg->SetProcess(&omgProcess);
  void* face = nullptr;
  ASSERT_TRUE(omg->QueryKernel(IOMGKernel::kBaseId, &face));
  auto* base = static_cast<IOBaseKernel*>(face);
  base->Login("dave", "d", "1.0.3", "device-1", "store", 34);
  const std::optional<testbed::OmgRequest> login = account.ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login) << "no login at the endpoints' account server";
  account.Reply(*login, testbed::OmgLoginAnswer(1, 7007, 1, "", 0));
  testbed::OmgPump pump(*omg, omgProcess);
  ASSERT_TRUE(pump.RunUntil([&] { return omgProcess.Count<testbed::OmgLoginRet>() == 1; }, kWait,
                            "the login answer"));
  EXPECT_EQ(omgProcess.All<testbed::OmgLoginRet>()[0].miUserId, 7007);
  base->Logout();

  // The room kernel's push connection goes where the file says.
  sdk->SetUserInfo(kPushUserId, "dave", "d", 1);
  ASSERT_TRUE(sdk->QueryKernel(roomkernel::kMpsKernelId, &face));
  auto* mps = static_cast<IMpsKernel*>(face);
  mps->ConnectMps(nullptr, 0);
  ASSERT_TRUE(push.Accept(kWait)) << "no connection to the endpoints' push server";
  const auto payload = push.Receive(kWait);
  ASSERT_TRUE(payload);
  const auto pushLogin = testbed::ParsePushLogin(payload->mPayload);
  ASSERT_TRUE(pushLogin);
  EXPECT_EQ(pushLogin->muiUserId, kPushUserId);
  mps->CloseMps();

  // The compiled-in endpoints are what they were.
  const STRU_OSERVER_HOSTS product = ServerHostsFrom(CEndpoints());
  EXPECT_EQ(product.mstrPrimary, omg::kPrimaryServerHost);
  EXPECT_EQ(product.mstrFirstAlternate, omg::kFirstAlternateServerHost);
  EXPECT_EQ(product.mstrSecondAlternate, omg::kSecondAlternateServerHost);
  EXPECT_EQ(ServerPortFrom(CEndpoints()), omg::kAccountServerPort);
  std::remove(path);
}

}  // namespace
