// The room window's input over the real room manager and chat-room kernel,
// against the fake room server on loopback: what the user wrote, faces and
// all, is what the room server receives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/RoomRecords.h"
#include "tests/client/support/RoomLoopbackFixture.h"
#include "tests/ui/support/FaceFixture.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/room/RoomInputController.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;
// Bounds each single wait on the room server and also the whole search for the chat frame below.
constexpr auto kTimeout = 10s;

// The input's widgets, reduced to the message: a text with face names.
struct MessageOnlyView final : IRoomInputView {
  void setLevelImage(const std::optional<std::string>&) override {}
  void showDefaultPhoto() override {}
  void loadPhoto(const std::string&, std::int32_t) override {}
  void setName(const std::string&) override {}
  int levelIconX() const override { return 0; }
  void setNameX(int) override {}
  void setMood(const std::string&) override {}
  void clearFirstResponder() override {}
  // Returns the recorded input, so after sendChat the test reads whatever the controller last
  // wrote back through setInputText.
  QMInputText inputText() const override { return input; }
  void setInputText(const QMInputText& text) override { input = text; }
  void deleteInputFrom(std::size_t) override {}
  // Each face adds one object-replacement character to the text and one attachment holding its
  // image name, so the n-th placeholder in the text lines up with the n-th attachment.
  void appendInputFace(const QMFaceAttachment& face) override {
    input.text += QMInputText::kObjectReplacement;
    input.attachments.emplace_back(face.imageName);
  }
  void showFacePanel() override {}
  void closeFacePanel() override {}
  void reloadPublicChat() override {}
  void showGiftPanel() override {}
  void closeGiftPanel() override {}
  void giftPanelBalanceChanged() override {}
  void giftPanelListArrived() override {}
  void showLoudSpeakComposer() override {}
  void loudSpeakAnswered(const std::optional<std::string>&) override {}
  void setInputRefusal(const std::optional<std::string>&) override {}
  void setBalance(std::int64_t) override {}
  void setTopicText(const std::string&) override {}
  void setSaveRoomImage(const std::string&) override {}
  void copyToClipboard(const std::string&) override {}

  // The typed message as the controller sees it; the test also appends to it directly to stand for
  // text typed between two faces.
  QMInputText input;
};

using RoomInputLoopbackTest = qv::testing::RoomLoopbackFixture;

// The chat frame must carry both face codes with the typed text between them, in the order they
// were entered.
TEST_F(RoomInputLoopbackTest, TwoFacesWithTextBetweenReachTheRoomServerAsCodesInPlace) {
  signInUser(kUserID);
  pickAndConnect();
  // The hall login must come first and carry the signed-in user before it is answered.
  EXPECT_EQ(receiveHallLogin().mi64UserId, kUserID);
  answerHallLogin("");

  // The input over the real manager; the account side is not asked here.
  testing::FaceFixture faces;
  testing::RecordingSheets sheets;
  BaseWindowServices base;
  base.loop = &loop;
  base.defaults = &uitily->userDefaults();
  QVHTTPClient http{loop};
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  const std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  base.viewUitily = viewUitily.get();
  // The window needs an upgrade address and a terminate action, so both are stubbed: an empty
  // address and a no-op.
  base.upgradeAddress = [] { return std::string(); };
  base.terminate = [] {};
  // The window takes its services by move, so `base` must not be used after this line.
  QMBaseWindowController window(sheets, std::move(base));
  MessageOnlyView view;
  // Only SendChat reaches the real room manager; every other request returns 0 without sending, so
  // any chat frame the room server gets can only come from SendChat.
  struct ChatOnly final : IRoomInputServices {
    explicit ChatOnly(QVRoomWebClientManager& room) : room(room) {}
    std::int32_t SendChat(std::int64_t type, std::int64_t ID, const std::string& text, bool isPublic) override {
      return room.SendChat(type, ID, text, isPublic);
    }
    std::int32_t SendFlowerWithToID(std::int64_t, std::int32_t) override { return 0; }
    std::int32_t SendGift(std::int64_t, std::int64_t, const std::string&, std::int32_t) override { return 0; }
    int SendLoudSpeaker(std::int32_t, const std::optional<std::string>&, const std::string&) override { return 0; }
    std::int32_t switchSaveRoom(bool, std::int64_t, const std::string&) override { return 0; }
    std::int32_t changeUserInfoWithType(std::int32_t, const std::string&) override { return 0; }
    QVRoomWebClientManager& room;
  } services{*manager};
  RoomInputEnvironment environment;
  environment.session = session.get();
  environment.services = &services;
  environment.faces = &faces.context;
  // The environment holds raw pointers to the session, `services` and the face context. These are
  // declared before `input`, so they outlive it.
  RoomInputController input(window, view, std::move(environment));

  // Selecting a face key puts that face at the end of the input through the view's
  // appendInputFace.
  input.faceListViewSelectedKeyString("http://faces.test/zell/EmotionsImage/5.gif");
  view.input.text += "ab";
  input.faceListViewSelectedKeyString("http://faces.test/zell/EmotionsImage/12.gif");
  // Sending clears the input at once, before any queued work runs, which is what the next check
  // relies on.
  input.sendChat();
  EXPECT_TRUE(view.input.text.empty());
  // Runs the work waiting on the fixture's last queue, so the chat request can be written out to
  // the room server.
  queues.back()->runAll();

  std::optional<testbed::ChatRecord> chat;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  // Reads frames until one parses as a chat record or the deadline passes. ParseChatRecord yields
  // nothing for other frames, so those are skipped.
  while (!chat && std::chrono::steady_clock::now() < deadline) {
    // The key request and keep-alives may come first.
    const auto frame = roomServer.Receive(kTimeout);
    // Fails the test as soon as a single wait times out, rather than spinning until the deadline.
    ASSERT_TRUE(frame.has_value()) << "no chat frame";
    chat = testbed::ParseChatRecord(frame->mBody);
  }
  ASSERT_TRUE(chat.has_value());
  // The placeholders are gone: each face stands in its place as its code, and the typed "ab" sits
  // between the two codes.
  EXPECT_EQ(chat->mstrContent, "/coolab/kiss");
  // The chat names no target user, so its receiver is 0.
  EXPECT_EQ(chat->mi64ToId, 0);
  // No tip was raised, so the send was not refused.
  EXPECT_TRUE(sheets.tipTexts().empty());
}

}  // namespace
}  // namespace qv::ui
