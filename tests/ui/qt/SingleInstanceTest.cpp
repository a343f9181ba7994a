/*
 * Tests SingleInstance over a local socket in a private folder made per test. The first start on a
 * path listens and later starts hand over, making the first emit reopenRequested. A leftover file
 * at the path is taken over, and a folder others can enter is refused. The listener answers only a
 * whole "reopen\n" line, however it is split, and drops any other peer.
 */
#include "ui/qt/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/client/support/TempDir.h"

namespace qv::ui {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = QString::fromStdString((dir.path() / "run").string());
    // Mode 0700 keeps the folder private; the refusal test loosens it to 0755.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    socket = folder + QStringLiteral("/instance");
  }

  // A raw local peer that says `bytes` and waits for the server's verdict:
  // true when the server closed the connection.
  bool say(const QByteArray& bytes) {
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(5000)) return false;
    peer.write(bytes);
    peer.flush();
    // True only if the server closes the connection within 10 s; a failed connect also gives
    // false.
    return QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10'000);
  }

  testing::TempDir dir;
  QString folder;
  QString socket;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverAndTheFirstIsAskedToReopen) {
  SingleInstance first;
  ASSERT_EQ(first.start(socket), SingleInstance::Role::kFirst);
  QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
  SingleInstance second;
  EXPECT_EQ(second.start(socket), SingleInstance::Role::kHandedOver);
  ASSERT_TRUE(reopened.wait(10'000));
  SingleInstance third;
  // Each later launch hands over again, so a third launch brings the count to two.
  EXPECT_EQ(third.start(socket), SingleInstance::Role::kHandedOver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.count() == 2; }, 10'000));
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsTakenOver) {
  // A plain empty file at the socket path stands for what a dead instance left.
  QFile stale(socket);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance instance;
  EXPECT_EQ(instance.start(socket), SingleInstance::Role::kFirst);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused) {
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  SingleInstance instance;
  EXPECT_EQ(instance.start(socket), SingleInstance::Role::kUnreachable);
  // A refused start leaves no socket file behind.
  EXPECT_FALSE(QFile::exists(socket));
}

TEST_F(SingleInstanceTest, OnlyTheReopenLineIsAnsweredAndOtherPeersAreDropped) {
  SingleInstance first;
  ASSERT_EQ(first.start(socket), SingleInstance::Role::kFirst);
  QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
  EXPECT_TRUE(say("hello\n"));
  EXPECT_TRUE(say("reopen now\n"));
  // A thousand bytes with no newline is dropped as well.
  EXPECT_TRUE(say(QByteArray(1000, 'r')));
  // An empty write makes the peer silent; the server drops it after its own wait, allowed up to 10
  // s here.
  EXPECT_TRUE(say(""));  // silent: let go after a while
  EXPECT_EQ(reopened.count(), 0);

  // A line written in pieces counts once.
  QLocalSocket peer;
  peer.connectToServer(socket);
  ASSERT_TRUE(peer.waitForConnected(5000));
  // The server gathers the pieces until the newline, so the line counts once and the connection is
  // then closed.
  peer.write("reo");
  peer.flush();
  peer.write("pen\n");
  peer.flush();
  ASSERT_TRUE(reopened.wait(10'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10'000));
  EXPECT_EQ(reopened.count(), 1);
}

}  // namespace
}  // namespace qv::ui
