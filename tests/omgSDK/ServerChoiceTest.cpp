#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

const std::string kPrimary = "p.acs.example";
const std::string kFirst = "a1.acs.example";
const std::string kSecond = "a2.acs.example";
constexpr std::uint16_t kPort = 8007;
// Draws whose rand() + 1 is even (first host of the row) or odd (second).
constexpr int kEven = 1;
constexpr int kOdd = 0;

class ServerChoiceTest : public ::testing::Test {
 protected:
  // What the kernel does for one datagram: address it from the current
  // destination, let the chooser move it, return where it goes.
  std::string Send() {
    std::string host;
    std::uint16_t port = 0;
    mChoice.GetDestination(&host, &port);
    EXPECT_EQ(port, mChoice.GetServerEntry().musPort);
    CSendPack pack(host.c_str(), port, "\x66\x00", 2, 1, 0, 3, true, 0, "", 102);
    EXPECT_EQ(mChoice.ChooseServer(&pack), 0);
    return pack.GetHost();
  }
  // The first datagram after the window of the current login has passed.
  std::string SendAfterWindow(int aiDraw) {
    mRandom.Script({aiDraw});
    mClock.Advance(COServerChoice::kFailoverWindowMs + 1);
    return Send();
  }
  // A new login round, its first datagram and the hosts of the next switches.
  std::vector<std::string> LoginRound(std::initializer_list<int> aDraws) {
    mChoice.BeginFailover();
    std::vector<std::string> hosts{Send()};
    for (const int draw : aDraws) hosts.push_back(SendAfterWindow(draw));
    return hosts;
  }

  COCriticalSection mStateLock;
  CFakeClock mClock;
  CScriptedRandom mRandom;
  COServerChoice mChoice{&mStateLock, &mClock, &mRandom,
                         STRU_OSERVER_HOSTS{kPrimary, kFirst, kSecond}, kPort};
};

TEST_F(ServerChoiceTest, NothingMovesInsideTheWindowOrWithoutALogin) {
  mClock.Advance(60'000);
  EXPECT_EQ(Send(), kPrimary) << "no login in progress";

  mChoice.BeginFailover();
  mClock.Advance(COServerChoice::kFailoverWindowMs);
  EXPECT_EQ(Send(), kPrimary);
  mClock.Advance(1);
  mRandom.Script({kEven});
  EXPECT_EQ(Send(), kFirst);
  EXPECT_EQ(mChoice.GetServerEntry().mstrHost, kFirst) << "new requests go there as well";

  // The window restarted at the switch.
  mClock.Advance(COServerChoice::kFailoverWindowMs);
  EXPECT_EQ(Send(), kFirst);

  mChoice.EndFailover();
  mClock.Advance(60'000);
  EXPECT_EQ(Send(), kFirst) << "an answered login stays where it is";
}

TEST_F(ServerChoiceTest, FromThePrimaryTheDrawPicksAnAlternate) {
  EXPECT_EQ(LoginRound({kEven}).back(), kFirst);
  EXPECT_EQ(mRandom.Draws(), 1);
}

TEST_F(ServerChoiceTest, FromThePrimaryAnOddDrawPicksTheSecondAlternate) {
  EXPECT_EQ(LoginRound({kOdd}).back(), kSecond);
}

// Each row of the switch table, reached by a first round that ends on the
// starting host and a second round (which starts with every mark cleared).
TEST_F(ServerChoiceTest, SwitchesFollowTheTriedMarks) {
  using Hosts = std::vector<std::string>;
  const struct {
    const char* mName;
    std::initializer_list<int> mFirstRound;
    std::initializer_list<int> mSecondRound;
    Hosts mExpected;  // the second round's hosts
  } cases[] = {
      {"primary, then first alternate with the primary tried",
       {},
       {kEven, kOdd},
       Hosts{kPrimary, kFirst, kSecond}},
      {"primary, then second alternate with the primary tried",
       {},
       {kOdd, kEven},
       Hosts{kPrimary, kSecond, kFirst}},
      {"first alternate, neither tried: even draw", {kEven}, {kEven}, Hosts{kFirst, kSecond}},
      {"first alternate, neither tried: odd draw", {kEven}, {kOdd}, Hosts{kFirst, kPrimary}},
      {"first alternate after the second alternate, primary untried",
       {kOdd},
       {kEven, kOdd},
       Hosts{kSecond, kFirst, kPrimary}},
      {"second alternate after the first alternate, primary untried",
       {kEven},
       {kEven, kOdd},
       Hosts{kFirst, kSecond, kPrimary}},
      {"second alternate, neither tried: odd draw", {kOdd}, {kOdd}, Hosts{kSecond, kPrimary}},
      {"primary after the second alternate, first untried",
       {kOdd},
       {kOdd, kOdd},
       Hosts{kSecond, kPrimary, kFirst}},
      {"primary after the first alternate, second untried",
       {kEven},
       {kOdd, kOdd},
       Hosts{kFirst, kPrimary, kSecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    COCriticalSection lock;
    CFakeClock clock;
    CScriptedRandom random;
    COServerChoice choice(&lock, &clock, &random, STRU_OSERVER_HOSTS{kPrimary, kFirst, kSecond},
                          kPort);
    auto send = [&] {
      std::string host;
      std::uint16_t port = 0;
      choice.GetDestination(&host, &port);
      CSendPack pack(host.c_str(), port, "\x66\x00", 2, 1, 0, 3, true, 0, "", 102);
      choice.ChooseServer(&pack);
      return std::string(pack.GetHost());
    };
    auto round = [&](std::initializer_list<int> aDraws) {
      choice.BeginFailover();
      Hosts hosts{send()};
      for (const int draw : aDraws) {
        random.Script({draw});
        clock.Advance(COServerChoice::kFailoverWindowMs + 1);
        hosts.push_back(send());
      }
      return hosts;
    };
    round(c.mFirstRound);
    EXPECT_EQ(round(c.mSecondRound), c.mExpected);
  }
}

TEST_F(ServerChoiceTest, OnceEveryHostWasTriedTheLoginStaysOnTheDefault) {
  EXPECT_EQ(LoginRound({kEven, kOdd, kOdd, kEven, kOdd}),
            (std::vector<std::string>{kPrimary, kFirst, kSecond, kPrimary, kPrimary, kPrimary}));
  EXPECT_EQ(mRandom.Draws(), 1) << "only the first switch had a tie to draw";
}

TEST_F(ServerChoiceTest, ASecondLoginRoundFailsOverAgain) {
  EXPECT_EQ(LoginRound({kEven, kOdd, kOdd}).back(), kPrimary);  // every host tried
  mChoice.EndFailover();

  // The next login starts where the last one ended and moves on from there.
  EXPECT_EQ(LoginRound({kEven, kOdd}), (std::vector<std::string>{kPrimary, kFirst, kSecond}));
}

TEST_F(ServerChoiceTest, ARedirectTargetIsKeptUntilASwitch) {
  mChoice.BeginFailover();
  mChoice.ApplyRedirect(0x7F000009, 9001);  // 127.0.0.9
  mChoice.BeginFailover();                  // the login that follows a redirect

  std::string host;
  std::uint16_t port = 0;
  mChoice.GetDestination(&host, &port);
  EXPECT_EQ(host, "127.0.0.9");
  EXPECT_EQ(port, 9001);
  EXPECT_EQ(mChoice.GetServerEntry().mstrHost, "");

  mClock.Advance(COServerChoice::kFailoverWindowMs);
  EXPECT_EQ(Send(), "127.0.0.9");

  // A switch from an address goes to the primary; the redirect's port stays.
  mClock.Advance(1);
  EXPECT_EQ(Send(), kPrimary);
  EXPECT_EQ(mChoice.GetResolvedAddress(), "");
  EXPECT_EQ(mChoice.GetServerEntry().musPort, 9001);
}

TEST_F(ServerChoiceTest, AResolvedAddressIsUsedUntilTheNextSwitch) {
  mChoice.OnHostResolved(kPrimary.c_str(), "127.0.0.1");
  EXPECT_EQ(Send(), "127.0.0.1");

  mChoice.BeginFailover();
  EXPECT_EQ(Send(), "127.0.0.1") << "inside the window";
  // The address is no host of the table: the switch goes to the primary by
  // name, which the socket looks up afresh.
  mClock.Advance(COServerChoice::kFailoverWindowMs + 1);
  EXPECT_EQ(Send(), kPrimary);
  EXPECT_EQ(mChoice.GetResolvedAddress(), "");
}

}  // namespace
