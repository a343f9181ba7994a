/*
 * Exercises QVWebClientEngine against the fixture's fake web server, main loop and switchable
 * reachability. Each RecordingWebClient records every callback as a name, plus either the request
 * or an error, and waitHeard runs the loop until a given number of callbacks has arrived. The
 * engine keeps a list of requests. A new request whose address matches a listed one is dropped
 * unless both carry differing fields. A successful request stays listed until removeRequest is
 * called, while a failed one leaves the list and reports under its address plus "Error". The tests
 * cover the method choice, duplicates, escaping, no network, non-2xx answers, timeouts, answers
 * arriving out of order, and senders that go away.
 */
#include "client/services/QVWebClientEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/services/QVWebAddress.h"
#include "tests/client/support/WebFixture.h"

namespace qv {
namespace {

using testbed::WebFields;
using testbed::WebReply;
using testing::RecordingWebClient;

// Each test gets a fresh fixture, so its server, engine and one default recording client start
// empty.
class QVWebClientEngineTest : public testing::WebFixture {
 protected:
  RecordingWebClient client;
};

TEST_F(QVWebClientEngineTest, FieldsMakeAFormPostAndNoFieldsAGet) {
  server.Route("/a", WebReply::Ok("A"));
  send(client, url("/a"));
  send(client, url("/a?post"), QVFormFields{{"user", "7"}, {"pw", "x y&z"}, {"entry", "quaver"}});
  // A present but empty form still counts as a form (checked at index 2). A missing form with an
  // explicit method string uses that method.
  engine.API(url("/a?x=1"), QVFormFields{});
  engine.API(url("/a?x=2"), std::nullopt, "PUT");
  // Every address differs at least in its query, so none of the four is dropped as a duplicate,
  // and four callbacks arrive.
  ASSERT_TRUE(waitHeard(client, 4));

  const std::vector<testbed::WebRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].mstrMethod, "GET");
  EXPECT_EQ(requests[0].mstrBody, "");
  EXPECT_EQ(requests[1].mstrMethod, "POST");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  // The decoded body must match field by field in the order given; the space and '&' in "x y&z"
  // must not split the value.
  EXPECT_EQ(requests[1].FormFields(),
            WebFields({{"user", "7"}, {"pw", "x y&z"}, {"entry", "quaver"}}))
      << "in the order given, each value whole";
  EXPECT_EQ(requests[2].mstrMethod, "POST") << "an empty form is still a form";
  EXPECT_EQ(requests[2].mstrBody, "");
  EXPECT_EQ(requests[3].mstrMethod, "PUT");
  // The route is matched on the path only, so every callback carries the body "A".
  for (const RecordingWebClient::Heard& heard : client.heard) {
    ASSERT_TRUE(heard.request);
    EXPECT_EQ(heard.request->responseData(), "A");
  }
}

TEST_F(QVWebClientEngineTest, ARequestListedUntilItsClientRemovesItIsNotSentAgain) {
  server.Route("/list", WebReply::Ok("rooms"));
  send(client, url("/list"));
  // Sent while the first /list is still listed, so it is dropped.
  send(client, url("/list"));
  ASSERT_TRUE(waitHeard(client, 1));
  // Dropped as well: the first request was answered, but it stays listed until it is removed.
  send(client, url("/list"));
  EXPECT_EQ(engine.requestList().size(), 1u) << "answered, but not removed yet";

  // Another request, answered, shows the dropped ones never went out.
  server.Route("/marker", WebReply::Ok(""));
  send(client, url("/marker"));
  ASSERT_TRUE(waitHeard(client, 2));
  // One request reached the server, and the client heard the /list answer and the marker, with
  // nothing for the two dropped sends.
  EXPECT_EQ(server.RequestsTo("/list").size(), 1u);
  EXPECT_EQ(client.heard.size(), 2u);

  // Removing the answered request frees its address; the next send goes out again and is heard as
  // the third callback.
  engine.removeRequest(*client.heard[0].request);
  send(client, url("/list"));
  ASSERT_TRUE(waitHeard(client, 3));
  EXPECT_EQ(server.RequestsTo("/list").size(), 2u);
  EXPECT_EQ(client.heard[2].name, url("/list"));
}

// In every case, fields that are missing or empty on either side make the second post a duplicate.
// Fields are compared in order, so the same pairs in another order count as different.
TEST_F(QVWebClientEngineTest, PostsToOneAddressAreDuplicatesUnlessBothHaveDifferentFields) {
  struct Case {
    const char* what;
    std::optional<QVFormFields> first;
    std::optional<QVFormFields> second;
    bool secondSent;
  };
  const std::vector<Case> cases = {
      {"different fields", QVFormFields{{"month", "1"}}, QVFormFields{{"month", "2"}}, true},
      {"equal fields", QVFormFields{{"month", "1"}}, QVFormFields{{"month", "1"}}, false},
      {"the same fields in another order",
       QVFormFields{{"a", "1"}, {"b", "2"}},
       QVFormFields{{"b", "2"}, {"a", "1"}},
       true},
      {"the listed one has none", std::nullopt, QVFormFields{{"month", "1"}}, false},
      {"the new one has none", QVFormFields{{"month", "1"}}, std::nullopt, false},
      {"the new one has an empty form", QVFormFields{{"month", "1"}}, QVFormFields{}, false},
  };
  std::size_t expectedRequests = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each case has a path of its own: listed requests are never removed here, so a shared path
    // would turn every later case into a duplicate.
    const std::string path = "/records" + std::to_string(i);
    server.Route(path, WebReply::Ok("page"));
    send(client, url(path), c.first);
    send(client, url(path), c.second);
    // Running total over all cases, e.g. after the first two cases it is 2 + 1 = 3.
    expectedRequests += c.secondSent ? 2 : 1;
    ASSERT_TRUE(waitHeard(client, expectedRequests));
    // Waiting on the server as well keeps a second post that was wrongly sent from going unnoticed
    // when the per-path count is checked.
    ASSERT_TRUE(server.WaitForRequests(expectedRequests, std::chrono::seconds(20)));
    EXPECT_EQ(server.RequestsTo(path).size(), c.secondSent ? 2u : 1u);
  }
  EXPECT_EQ(client.heard.size(), expectedRequests);
}

TEST_F(QVWebClientEngineTest, AChineseAddressGoesOutEscapedAndIsAnsweredUnderItsOwnText) {
  server.Route("/search", WebReply::Ok("found"));
  const std::string address = url("/search?name=中文 房间");
  send(client, address);
  ASSERT_TRUE(waitHeard(client, 1));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].mstrTarget,
            "/search?name=%E4%B8%AD%E6%96%87%20%E6%88%BF%E9%97%B4");
  EXPECT_EQ(client.heard[0].name, address);
  ASSERT_TRUE(client.heard[0].request);
  EXPECT_EQ(client.heard[0].request->responseData(), "found");
}

TEST_F(QVWebClientEngineTest, AnEscapedAddressGoesOutUnchangedAndIsAnsweredUnderThatText) {
  // A name escaped as GB18030 ("中文"), as the room search sends it.
  const std::string address = url("/fcgi-bin/get_listinfo.fcgi?p_id=34&search_name=%D6%D0%CE%C4");
  // The first call is answered with the XML and the second with status 500.
  server.Script("/fcgi-bin/get_listinfo.fcgi", {WebReply::Ok("<find_room/>"), WebReply::Status(500)});
  // NEWAPI is called directly on the engine, so the recording client is made its delegate here.
  engine.setHttpDelegate(&client);
  engine.NEWAPI(address, std::nullopt);
  ASSERT_TRUE(waitHeard(client, 1));
  // The GB18030 escapes are sent as they are: no '%' becomes %25.
  EXPECT_EQ(server.Requests()[0].mstrQuery, "p_id=34&search_name=%D6%D0%CE%C4");
  EXPECT_EQ(client.heard[0].name, address);

  // Without this the second NEWAPI to the same address would be dropped as a duplicate, and no
  // callback would come.
  engine.removeRequest(*client.heard[0].request);
  engine.NEWAPI(address, std::nullopt);
  ASSERT_TRUE(waitHeard(client, 2));
  // The 500 answer arrives as a failure under the address plus "Error".
  EXPECT_EQ(client.heard[1].name, address + "Error");
  EXPECT_TRUE(client.heard[1].error.has_value());
}

TEST_F(QVWebClientEngineTest, UserTextWithDelimitersStaysOneValue) {
  server.Route("/show/response.api.php", WebReply::Ok("{\"type\":1}"));
  const std::string text = "a&b=c#d+e%f 中?";
  // webAddressWithQuery escapes the user text so the server reads it back as the single field
  // "content".
  const std::string address = webAddressWithQuery(
      url("/show/response.api.php"), {{"uid", "1"}, {"content", text}, {"ac", "response"}});
  engine.setHttpDelegate(&client);
  engine.NEWAPI(address, std::nullopt);
  // One at a time: two requests under way are answered in either order.
  ASSERT_TRUE(waitHeard(client, 1));
  // A different query makes this a new address, so it is not a duplicate of the still-listed first
  // request.
  send(client, url("/show/response.api.php?form=1"), QVFormFields{{"content", text}});
  ASSERT_TRUE(waitHeard(client, 2));

  const std::vector<testbed::WebRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].QueryFields(),
            WebFields({{"uid", "1"}, {"content", text}, {"ac", "response"}}));
  EXPECT_EQ(requests[1].FormFields(), WebFields({{"content", text}}));
  EXPECT_EQ(client.heard[0].name, address);
}

TEST_F(QVWebClientEngineTest, WithoutANetworkNothingIsSentAndNothingComesBack) {
  server.Route("/update", WebReply::Ok("update_ver=2"));
  // Flags 0 mean no network. The sends below neither go out nor get listed.
  network.setFlags(0);
  send(client, url("/update"));
  send(client, url("/update"), QVFormFields{{"a", "1"}});
  EXPECT_TRUE(engine.requestList().empty());

  network.setFlags(kReachabilityReachable);
  server.Route("/marker", WebReply::Ok(""));
  send(client, url("/marker"));
  ASSERT_TRUE(waitHeard(client, 1));
  // The marker is the only request the server saw and the only callback, so the two offline sends
  // never produced a late answer either.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(client.heard.size(), 1u);
  EXPECT_EQ(client.heard[0].name, url("/marker"));
}

TEST_F(QVWebClientEngineTest, ANon2xxAnswerIsAFailureNeverAnAnswer) {
  // A body on a 404 or 500 answer never reaches the client as data.
  server.Route("/missing", WebReply::Status(404, "update_ver=9"));
  server.Route("/broken", WebReply::Status(500, "isp_nu=5"));
  WebReply moved = WebReply::Status(302);
  moved.mHeaders = {{"Location", "/moved"}};
  server.Route("/old", moved);
  server.Route("/moved", WebReply::Ok("here"));

  send(client, url("/missing"));
  ASSERT_TRUE(waitHeard(client, 1));
  send(client, url("/broken"));
  ASSERT_TRUE(waitHeard(client, 2));
  send(client, url("/old"));
  ASSERT_TRUE(waitHeard(client, 3));

  EXPECT_EQ(client.heard[0].name, url("/missing") + "Error");
  ASSERT_TRUE(client.heard[0].error.has_value());
  // A non-2xx status is reported as kBadAnswer, with the status code and a non-empty text.
  EXPECT_EQ(client.heard[0].error->kind, QVHTTPFailure::kBadAnswer);
  EXPECT_EQ(client.heard[0].error->statusCode, 404);
  EXPECT_FALSE(client.heard[0].error->localizedDescription.empty());
  EXPECT_EQ(client.heard[1].error->statusCode, 500);
  // The 302 is followed to /moved, and the answer is reported under the address that was asked
  // for.
  EXPECT_EQ(client.heard[2].name, url("/old")) << "a redirect is followed";
  ASSERT_TRUE(client.heard[2].request);
  EXPECT_EQ(client.heard[2].request->responseData(), "here");
  // Only the followed /old request remains listed.
  EXPECT_EQ(engine.requestList().size(), 1u) << "failures are no longer listed";
}

// A fixture with a second engine built from the same loop, HTTP stack and reachability, so tests
// can wait for a time-out.
class QVWebClientEngineFailureTest : public testing::WebFixture {
 protected:
  // The same engine with a time-out short enough to wait for.
  QVWebClientEngine quickEngine{loop, http, reachability, std::chrono::milliseconds(300)};
  RecordingWebClient client;
};

TEST_F(QVWebClientEngineFailureTest, FailuresCarryTheTextsTheUserSees) {
  server.Route("/hang", WebReply::Hang());
  server.Route("/close", WebReply::Close());
  // A port held by a socket that does not listen refuses every connection.
  const testing::RefusingPort closed;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  struct Case {
    std::string address;
    QVHTTPFailure kind;
    const char* text;
  };
  // A hung answer times out, while a closed connection and a refused port both count as connection
  // failures, and each has its own user-facing text.
  const std::vector<Case> cases = {
      {url("/hang"), QVHTTPFailure::kTimedOut, "请求超时，请稍后重试！"},
      {url("/close"), QVHTTPFailure::kConnectionFailed, "网络连接失败，请检查网络！"},
      {refused, QVHTTPFailure::kConnectionFailed, "网络连接失败，请检查网络！"},
  };
  quickEngine.setHttpDelegate(&client);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.address);
    quickEngine.API(c.address, std::nullopt);
    ASSERT_TRUE(waitHeard(client, i + 1));
    const RecordingWebClient::Heard& heard = client.heard[i];
    EXPECT_EQ(heard.name, c.address + "Error");
    ASSERT_TRUE(heard.error.has_value());
    EXPECT_EQ(heard.error->kind, c.kind);
    EXPECT_EQ(heard.error->localizedDescription, c.text);
    // A failure leaves the request list right away.
    EXPECT_TRUE(quickEngine.requestList().empty());
  }

  // Not listed any more: the same address goes out again at once.
  quickEngine.API(url("/close"), std::nullopt);
  ASSERT_TRUE(waitHeard(client, cases.size() + 1));
  // The server saw /close twice, because the failed first request was no longer listed.
  EXPECT_EQ(server.RequestsTo("/close").size(), 2u);
}

TEST_F(QVWebClientEngineTest, EachAnswerReachesItsOwnSenderOnceHoweverRequestsInterleave) {
  server.Route("/gift", WebReply::Hang());
  server.Route("/anchors", WebReply::Hang());
  RecordingWebClient room;
  RecordingWebClient hall;

  // The /gift and /anchors routes hang, so all three requests are under way together.
  send(room, url("/gift"));
  // Two clients post to one address with their own fields.
  send(hall, url("/anchors"), QVFormFields{{"from", "hall"}});
  // Same address as the hall's post, but both carry fields and the fields differ, so this one is
  // not a duplicate.
  send(room, url("/anchors"), QVFormFields{{"from", "room"}});
  ASSERT_TRUE(server.WaitForRequests(3, std::chrono::seconds(20)));
  const std::vector<testbed::WebRequest> requests = server.Requests();
  // The requests may arrive in any order, so each is found by its path and body.
  const auto indexOf = [&](const std::string& path, const std::string& body) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].mstrPath == path && requests[i].mstrBody == body) return i;
    }
    ADD_FAILURE() << path << " " << body << " never arrived";
    // Returns index 0 only so that every path of the lambda has the same type; the failure has
    // already been recorded.
    return std::size_t{0};
  };
  // Answered in the opposite order, one by one.
  ASSERT_TRUE(server.ReleaseHung(indexOf("/anchors", "from=room"), WebReply::Ok("room's")));
  ASSERT_TRUE(waitHeard(room, 1));
  ASSERT_TRUE(server.ReleaseHung(indexOf("/anchors", "from=hall"), WebReply::Ok("hall's")));
  ASSERT_TRUE(waitHeard(hall, 1));
  ASSERT_TRUE(server.ReleaseHung(indexOf("/gift", ""), WebReply::Ok("gifts")));
  ASSERT_TRUE(waitHeard(room, 2));

  ASSERT_EQ(hall.heard.size(), 1u);
  EXPECT_EQ(hall.heard[0].request->responseData(), "hall's");
  ASSERT_EQ(room.heard.size(), 2u);
  EXPECT_EQ(room.heard[0].request->responseData(), "room's");
  EXPECT_EQ(room.heard[0].name, url("/anchors"));
  EXPECT_EQ(room.heard[1].request->responseData(), "gifts");

  // The room asks for its gifts again: one answer, not one per earlier ask.
  server.Route("/gift", WebReply::Ok("gifts again"));
  // Removing the answered /gift request lets the same address go out again.
  engine.removeRequest(*room.heard[1].request);
  send(room, url("/gift"));
  ASSERT_TRUE(waitHeard(room, 3));
  server.Route("/marker", WebReply::Ok(""));
  send(room, url("/marker"));
  ASSERT_TRUE(waitHeard(room, 4));
  // Four callbacks: anchors, gifts, gifts again, marker. Asking again brought one answer, not one
  // per earlier ask.
  EXPECT_EQ(room.heard.size(), 4u);
  EXPECT_EQ(hall.heard.size(), 1u);
}

TEST_F(QVWebClientEngineTest, AnswersForAClientThatWentAwayOrAnEngineThatEndedAreDropped) {
  server.Route("/slow", WebReply::Hang());
  {
    RecordingWebClient leaving;
    send(leaving, url("/slow"));
    // Forgetting the client that is the engine's delegate also clears the delegate.
    engine.forgetClient(&leaving);
    EXPECT_EQ(engine.httpDelegate(), nullptr);
  }
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));
  // The late answer is released after `leaving` has been destroyed.
  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok("late")));
  server.Route("/marker", WebReply::Ok(""));
  send(client, url("/marker"));
  ASSERT_TRUE(waitHeard(client, 1));
  // Only the marker was heard, so the late /slow answer reached no one.
  EXPECT_EQ(client.heard.size(), 1u);

  // An engine that ends while its request runs hears nothing of it.
  auto shortLived = std::make_unique<QVWebClientEngine>(loop, http, reachability);
  RecordingWebClient orphan;
  shortLived->setHttpDelegate(&orphan);
  shortLived->API(url("/slow"), std::nullopt);
  // Three requests: the first /slow, the marker, and this engine's /slow at index 2.
  ASSERT_TRUE(server.WaitForRequests(3, std::chrono::seconds(20)));
  // The engine is destroyed before its request is answered.
  shortLived.reset();
  ASSERT_TRUE(server.ReleaseHung(2, WebReply::Ok("late")));
  send(client, url("/marker?again"));
  ASSERT_TRUE(waitHeard(client, 2));
  EXPECT_TRUE(orphan.heard.empty());
}

}  // namespace
}  // namespace qv
