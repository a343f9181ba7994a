#include "client/services/QVHTTPClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testbed/web/SelfSignedTlsServer.h"
#include "tests/client/support/WebFixture.h"

namespace qv {
namespace {

using testbed::WebReply;

class QVHTTPClientTest : public testing::WebFixture {};

TEST_F(QVHTTPClientTest, ASynchronousRequestBlocksTheCallerAndRunsNoLoop) {
  server.Route("/FlashImageCropper/upload.php", WebReply::Ok("1234_32001.png"));
  // The photo upload's shape: a query, a body of its own and a header.
  QVFormRequest request(url("/FlashImageCropper/upload.php?uid=1234&size=4"));
  request.setRequestMethod("POST");
  request.setPostBody(std::string("\x89PNG", 4));
  request.addRequestHeader("Content-Type", "Content-Type:application/x-www-form-urlencoded");
  http.startSynchronous(request);

  EXPECT_FALSE(request.error().has_value());
  EXPECT_EQ(request.responseStatusCode(), 200);
  EXPECT_EQ(request.responseData(), "1234_32001.png");
  EXPECT_EQ(loop.runPending(), 0) << "nothing went through the main loop";
  ASSERT_EQ(server.Requests().size(), 1u);
  const testbed::WebRequest received = server.Requests()[0];
  EXPECT_EQ(received.mstrMethod, "POST");
  EXPECT_EQ(received.mstrBody, std::string("\x89PNG", 4));
  EXPECT_EQ(received.Header("Content-Type"), "Content-Type:application/x-www-form-urlencoded");
}

TEST_F(QVHTTPClientTest, TheAddressGoesOutAsBuilt) {
  QVFormRequest request(url("/a/./b/../c?x=%41&y=%2B"));
  http.startSynchronous(request);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].mstrTarget, "/a/./b/../c?x=%41&y=%2B");
}

TEST_F(QVHTTPClientTest, ASynchronousRequestEndsAtItsTimeOutOrAtABadAnswer) {
  server.Route("/extend.php", WebReply::Hang());
  server.Route("/gone", WebReply::Status(503, "busy"));
  QVFormRequest hanging(url("/extend.php?userid=1"));
  hanging.setTimeOut(std::chrono::milliseconds(200));
  http.startSynchronous(hanging);
  ASSERT_TRUE(hanging.error().has_value());
  EXPECT_EQ(hanging.error()->kind, QVHTTPFailure::kTimedOut);
  EXPECT_EQ(hanging.error()->localizedDescription, "请求超时，请稍后重试！");

  QVFormRequest refused(url("/gone"));
  http.startSynchronous(refused);
  ASSERT_TRUE(refused.error().has_value());
  EXPECT_EQ(refused.error()->kind, QVHTTPFailure::kBadAnswer);
  EXPECT_EQ(refused.error()->statusCode, 503);
  EXPECT_EQ(refused.responseData(), "") << "the body of a bad answer is not handed on";
}

TEST_F(QVHTTPClientTest, OnlyHttpAndHttpsAreSpoken) {
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(address);
    QVFormRequest request(address);
    http.startSynchronous(request);
    ASSERT_TRUE(request.error().has_value());
    EXPECT_EQ(request.error()->kind, QVHTTPFailure::kConnectionFailed);
  }
  // Nor does a redirect lead anywhere else.
  WebReply toFile = WebReply::Status(302);
  toFile.mHeaders = {{"Location", "file:///etc/passwd"}};
  server.Route("/redirect", toFile);
  QVFormRequest redirected(url("/redirect"));
  http.startSynchronous(redirected);
  ASSERT_TRUE(redirected.error().has_value());
  EXPECT_EQ(redirected.responseData(), "");
}

TEST_F(QVHTTPClientTest, ACertificateThatCannotBeVerifiedEndsTheRequest) {
  testbed::SelfSignedTlsServer tls;
  QVFormRequest request("https://127.0.0.1:" + std::to_string(tls.Port()) + "/iospayMac1.php");
  request.setTimeOut(std::chrono::seconds(20));
  http.startSynchronous(request);
  ASSERT_TRUE(request.error().has_value());
  EXPECT_EQ(request.error()->kind, QVHTTPFailure::kConnectionFailed);
  EXPECT_NE(request.error()->detail.find("certificate"), std::string::npos)
      << request.error()->detail;
}

TEST_F(QVHTTPClientTest, AnAsynchronousEndReachesTheMainLoopOnly) {
  server.Route("/cgi-bin/query_isp.fcgi", WebReply::Ok("isp_nu=5"));
  auto request = std::make_shared<QVFormRequest>(url("/cgi-bin/query_isp.fcgi"));
  bool done = false;
  http.startAsynchronous(request, [&](const std::shared_ptr<QVFormRequest>& ended) {
    EXPECT_TRUE(loop.isMainThread());
    EXPECT_EQ(ended, request);
    done = true;
  });
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_EQ(request->responseData(), "isp_nu=5");
}

}  // namespace
}  // namespace qv
