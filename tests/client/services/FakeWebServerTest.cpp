// The fake web services themselves: scripts, delays and unknown paths behave
// as the tests that rely on them expect.
#include "testbed/web/FakeWebServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/support/WebFixture.h"

namespace qv {
namespace {

using testbed::WebReply;

// start sends a request asynchronously through the fixture's http client, and its completion
// appends the path to order.
class FakeWebServerTest : public testing::WebFixture {
 protected:
  std::shared_ptr<QVFormRequest> start(const std::string& path, std::vector<std::string>* order) {
    auto request = std::make_shared<QVFormRequest>(url(path));
    // The callback keeps order as a raw pointer, so the vector must outlive the request's
    // completion; each test keeps it alive while the loop runs.
    http.startAsynchronous(request, [order, path](const std::shared_ptr<QVFormRequest>&) {
      order->push_back(path);
    });
    return request;
  }
};

TEST_F(FakeWebServerTest, ScriptsRunInTurnAndUnknownPathsAreNotFound) {
  // The three scripted replies are served in turn and the last one repeats, so four requests give
  // "one", "error 500", "last", "last".
  server.Script("/s", {WebReply::Ok("one"), WebReply::Status(500, "two"), WebReply::Ok("last")});
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    QVFormRequest request(url("/s"));
    http.startSynchronous(request);
    bodies.push_back(request.error() ? "error " + std::to_string(request.error()->statusCode)
                                     : request.responseData());
  }
  EXPECT_EQ(bodies, std::vector<std::string>({"one", "error 500", "last", "last"}));

  QVFormRequest unknown(url("/nowhere?x=1"));
  http.startSynchronous(unknown);
  ASSERT_TRUE(unknown.error().has_value());
  EXPECT_EQ(unknown.error()->statusCode, 404);
  // RequestsTo looks up "/nowhere" without its query, and the request's "x=1" is then read back as
  // query fields.
  EXPECT_EQ(server.RequestsTo("/nowhere").at(0).QueryFields(), testbed::WebFields({{"x", "1"}}));
}

TEST_F(FakeWebServerTest, ADelayedAnswerComesAfterOneGivenAtOnce) {
  WebReply slow = WebReply::Ok("slow");
  slow.mDelay = std::chrono::seconds(1);  // far beyond the fast one's way
  server.Route("/slow", slow);
  server.Route("/fast", WebReply::Ok("fast"));
  std::vector<std::string> order;
  const auto first = start("/slow", &order);
  // Waiting until the slow request has reached the server makes sure /fast is sent second. If
  // /fast still finishes first, that is due to the delay and not to the order of sending.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));
  const auto second = start("/fast", &order);
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, std::vector<std::string>({"/fast", "/slow"}));
  EXPECT_EQ(first->responseData(), "slow");
}

}  // namespace
}  // namespace qv
