/*
 * Tests QVHTTPClient against the fixture's loopback fake web server, covering synchronous and
 * asynchronous requests. Each test builds a QVFormRequest, routes a scripted WebReply on `server`
 * and runs the request through `http` or a client of its own. It then checks the request's error,
 * status and body together with what the server recorded. Synchronous requests must finish inside
 * the call without the main loop, and asynchronous ones must report their end on the main loop.
 * The tests also cover the address as sent, time-outs, failure kinds, allowed schemes, certificate
 * checks, descriptor inheritance and the redirect rules.
 */
#include "client/services/QVHTTPClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "testbed/web/SelfSignedTlsServer.h"
#include "testbed/web/TestTlsIdentity.h"
#include "testbed/web/TlsFront.h"
#include "tests/client/support/Descriptors.h"
#include "tests/client/support/WebFixture.h"

namespace qv {
namespace {

using testbed::WebReply;

// The fixture supplies `server`, `loop`, `http` and `url()`, which joins a path onto the server's
// base address; the test class adds nothing to it.
class QVHTTPClientTest : public testing::WebFixture {};

TEST_F(QVHTTPClientTest, ASynchronousRequestBlocksTheCallerAndRunsNoLoop) {
  server.Route("/FlashImageCropper/upload.php", WebReply::Ok("1234_32001.png"));
  // The photo upload's shape: a query, a body of its own and a header.
  QVFormRequest request(url("/FlashImageCropper/upload.php?uid=1234&size=4"));
  request.setRequestMethod("POST");
  // The length is passed explicitly so the body is exactly these four bytes, which the server side
  // compares byte for byte.
  request.setPostBody(std::string("\x89PNG", 4));
  // The value itself begins with the header's name; it must still reach the server unchanged,
  // neither stripped nor merged.
  request.addRequestHeader("Content-Type", "Content-Type:application/x-www-form-urlencoded");
  http.startSynchronous(request);

  EXPECT_FALSE(request.error().has_value());
  EXPECT_EQ(request.responseStatusCode(), 200);
  EXPECT_EQ(request.responseData(), "1234_32001.png");
  // runPending reports how many queued tasks it ran, so zero shows the synchronous call queued
  // nothing on the loop.
  EXPECT_EQ(loop.runPending(), 0) << "nothing went through the main loop";
  // Exactly one request arrived, so the client did not retry or send a second request.
  ASSERT_EQ(server.Requests().size(), 1u);
  const testbed::WebRequest received = server.Requests()[0];
  EXPECT_EQ(received.mstrMethod, "POST");
  EXPECT_EQ(received.mstrBody, std::string("\x89PNG", 4));
  EXPECT_EQ(received.Header("Content-Type"), "Content-Type:application/x-www-form-urlencoded");
}

TEST_F(QVHTTPClientTest, TheAddressGoesOutAsBuilt) {
  // Dot segments and percent escapes must go out exactly as written, neither normalised nor
  // decoded.
  QVFormRequest request(url("/a/./b/../c?x=%41&y=%2B"));
  http.startSynchronous(request);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].mstrTarget, "/a/./b/../c?x=%41&y=%2B");
}

TEST_F(QVHTTPClientTest, ASynchronousRequestEndsAtItsTimeOutOrAtABadAnswer) {
  server.Route("/extend.php", WebReply::Hang());
  server.Route("/gone", WebReply::Status(503, "busy"));
  QVFormRequest hanging(url("/extend.php?userid=1"));
  // A 200 ms limit against a reply that never comes, so the request can only end by its own
  // time-out.
  hanging.setTimeOut(std::chrono::milliseconds(200));
  http.startSynchronous(hanging);
  ASSERT_TRUE(hanging.error().has_value());
  EXPECT_EQ(hanging.error()->kind, QVHTTPFailure::kTimedOut);
  // The time-out carries the client's fixed localized text, which the redirect-chain test checks
  // again.
  EXPECT_EQ(hanging.error()->localizedDescription, "请求超时，请稍后重试！");

  QVFormRequest refused(url("/gone"));
  http.startSynchronous(refused);
  ASSERT_TRUE(refused.error().has_value());
  EXPECT_EQ(refused.error()->kind, QVHTTPFailure::kBadAnswer);
  // A bad status is reported as kBadAnswer and keeps the status code the server sent.
  EXPECT_EQ(refused.error()->statusCode, 503);
  EXPECT_EQ(refused.responseData(), "") << "the body of a bad answer is not handed on";
}

TEST_F(QVHTTPClientTest, OnlyHttpAndHttpsAreSpoken) {
  // Each non-HTTP scheme must fail as a connection failure without anything being fetched.
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(address);
    QVFormRequest request(address);
    http.startSynchronous(request);
    ASSERT_TRUE(request.error().has_value());
    EXPECT_EQ(request.error()->kind, QVHTTPFailure::kConnectionFailed);
  }
  // Nor does a redirect lead anywhere else.
  WebReply toFile = WebReply::Status(302);
  // A 302 whose Location names a local file, to check the scheme rule also holds for redirect
  // targets.
  toFile.mHeaders = {{"Location", "file:///etc/passwd"}};
  server.Route("/redirect", toFile);
  QVFormRequest redirected(url("/redirect"));
  http.startSynchronous(redirected);
  ASSERT_TRUE(redirected.error().has_value());
  // The redirect ends in an error and nothing from the file target is handed on.
  EXPECT_EQ(redirected.responseData(), "");
}

TEST_F(QVHTTPClientTest, ACertificateThatCannotBeVerifiedEndsTheRequest) {
  // A TLS server whose certificate the default client does not trust.
  testbed::SelfSignedTlsServer tls;
  QVFormRequest request("https://127.0.0.1:" + std::to_string(tls.Port()) + "/iospayMac1.php");
  // A generous limit, so a slow handshake cannot turn the expected certificate failure into
  // kTimedOut.
  request.setTimeOut(std::chrono::seconds(20));
  http.startSynchronous(request);
  ASSERT_TRUE(request.error().has_value());
  EXPECT_EQ(request.error()->kind, QVHTTPFailure::kConnectionFailed);
  // The failure's detail must mention the certificate, to tell it apart from other connection
  // failures.
  EXPECT_NE(request.error()->detail.find("certificate"), std::string::npos)
      << request.error()->detail;
}

TEST_F(QVHTTPClientTest, AnAsynchronousEndReachesTheMainLoopOnly) {
  server.Route("/cgi-bin/query_isp.fcgi", WebReply::Ok("isp_nu=5"));
  // Held by shared_ptr because the asynchronous path keeps the request alive and hands the same
  // pointer back.
  auto request = std::make_shared<QVFormRequest>(url("/cgi-bin/query_isp.fcgi"));
  bool done = false;
  // The completion must run on the main thread and receive the very request that was started.
  http.startAsynchronous(request, [&](const std::shared_ptr<QVFormRequest>& ended) {
    EXPECT_TRUE(loop.isMainThread());
    EXPECT_EQ(ended, request);
    done = true;
  });
  // Waiting until the server has seen the request keeps the loop from being run before any work
  // exists.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_EQ(request->responseData(), "isp_nu=5");
}

// A program the client starts meanwhile (a browser for a link) inherits
// none of the connections and wake-ups of the requests under way.
TEST_F(QVHTTPClientTest, NoDescriptorOfRequestsUnderWayIsInheritedByAProgramStartedMeanwhile) {
  // A snapshot of the inheritable descriptors that exist before any request starts.
  const std::map<int, std::string> before = testing::inheritableDescriptors();
  server.Route("/hang", WebReply::Hang());
  // A client of its own on the same loop, so only its requests are in play.
  QVHTTPClient client{loop};
  auto asynchronous = std::make_shared<QVFormRequest>(url("/hang?async"));
  bool done = false;
  client.startAsynchronous(asynchronous, [&](const auto&) { done = true; });
  QVFormRequest synchronous(url("/hang?sync"));
  // The synchronous call blocks until its reply, so it runs on a thread of its own while the
  // asynchronous one is pending.
  std::thread caller([&] { client.startSynchronous(synchronous); });
  // Both requests are now held open by the server, so their connections and wake-ups exist.
  ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(20)));

  // An empty result means no inheritable descriptor was opened since the snapshot.
  EXPECT_EQ(testing::newInheritableDescriptors(before), "");

  // Hung requests are released by arrival index, first 0 and then 1; the test does not rely on
  // which one arrived first.
  EXPECT_TRUE(server.ReleaseHung(0, WebReply::Ok("first")));
  EXPECT_TRUE(server.ReleaseHung(1, WebReply::Ok("second")));
  caller.join();
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  // The descriptor handling must not change how either request ends.
  EXPECT_FALSE(synchronous.error().has_value()) << "the request alone still ends as before";
  EXPECT_FALSE(asynchronous->error().has_value());
}

// Redirects on the way: the first hop on the fixture's server (over https
// through a TLS front, or plain), the target on that server or on a foreign
// one at another loopback address.
TEST_F(QVHTTPClientTest, ARedirectIsFollowedOnlyWhereItWeakensNothing) {
  // A TLS front on top of the fixture's server, so the same routes can be reached over https.
  testbed::CTlsFront tls{server.Port()};
  // A second server on another loopback address, which counts as a foreign host.
  testbed::FakeWebServer foreign("127.0.0.2");
  // A client that trusts the test identity's certificate, so https through the front succeeds.
  QVHTTPClient trusting(loop, testbed::CTestTlsIdentity::Process().CertificatePem());
  server.Route("/landing", WebReply::Ok("landed"));
  foreign.Route("/landing", WebReply::Ok("landed"));

  enum class Where { kPlainSameHost, kSecureSameHost, kForeignHost };
  struct Case {
    const char* name;
    bool secureStart;
    int status;
    Where where;
    const char* query;  // of the first request
    bool post;          // with a password in its form
    bool followed;
  };
  // The table encodes the rules: https never goes down to http; a POST never goes to another host;
  // a query carrying a password or card password never goes to another host; same-host redirects
  // and plain cross-host GETs are followed.
  const Case cases[] = {
      {"https to http 301", true, 301, Where::kPlainSameHost, "", false, false},
      {"https to http 302", true, 302, Where::kPlainSameHost, "", false, false},
      {"https to http 307", true, 307, Where::kPlainSameHost, "", false, false},
      {"https post to http 307", true, 307, Where::kPlainSameHost, "", true, false},
      {"https to https same host", true, 302, Where::kSecureSameHost, "", false, true},
      {"https post 307 same host", true, 307, Where::kSecureSameHost, "", true, true},
      {"post 307 to another host", false, 307, Where::kForeignHost, "", true, false},
      {"post 301 to another host", false, 301, Where::kForeignHost, "", true, false},
      {"password query to another host", false, 302, Where::kForeignHost,
       "?user_id=5&password=hunter2", false, false},
      {"card query to another host", false, 301, Where::kForeignHost, "?cardpwd=9", false, false},
      {"plain get to another host", false, 302, Where::kForeignHost, "?uid=5", false, true},
      {"plain get 307 to another host", false, 307, Where::kForeignHost, "", false, true},
      {"post 307 same host", false, 307, Where::kPlainSameHost, "", true, true},
      {"post 302 same host", false, 302, Where::kPlainSameHost, "", true, true},
      {"get 301 same host", false, 301, Where::kPlainSameHost, "?password=x", false, true},
  };
  for (const bool asynchronous : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asynchronous ? " (asynchronous)" : ""));
      // The servers keep their request logs across cases, so counts are taken before each case and
      // compared afterwards as differences.
      const std::size_t landedBefore = server.RequestsTo("/landing").size();
      const std::size_t foreignBefore = foreign.Requests().size();
      std::string target = c.where == Where::kForeignHost ? foreign.BaseUrl()
                           : c.where == Where::kSecureSameHost ? tls.BaseUrl()
                                                               : server.BaseUrl();
      WebReply redirect = WebReply::Status(c.status);
      redirect.mHeaders = {{"Location", target + "/landing"}};
      // Routing "/moved" again replaces the previous case's redirect.
      server.Route("/moved", redirect);

      auto request = std::make_shared<QVFormRequest>(
          (c.secureStart ? tls.BaseUrl() : server.BaseUrl()) + "/moved" + c.query);
      if (c.post) {
        request->setRequestMethod("POST");
        request->setPostData(QVFormFields{{"username", "ann"}, {"password", "hunter2"}});
      }
      if (asynchronous) {
        bool done = false;
        trusting.startAsynchronous(request, [&](const auto&) { done = true; });
        ASSERT_TRUE(loop.runUntil([&] { return done; }));
      } else {
        trusting.startSynchronous(*request);
      }

      const std::vector<testbed::WebRequest> landed = server.RequestsTo("/landing");
      // Requests that arrived at the target in this case, summed over both servers.
      const std::size_t arrived = landed.size() - landedBefore + foreign.Requests().size() - foreignBefore;
      if (c.followed) {
        EXPECT_FALSE(request->error().has_value()) << request->error()->detail;
        EXPECT_EQ(request->responseData(), "landed");
        ASSERT_EQ(arrived, 1u);
        const testbed::WebRequest hop =
            c.where == Where::kForeignHost ? foreign.Requests().back() : landed.back();
        // A followed 307 keeps a POST with its form; a followed 301 or 302 becomes a GET with no
        // body.
        if (c.post && c.status == 307) {
          EXPECT_EQ(hop.mstrMethod, "POST");
          EXPECT_EQ(hop.FormFields(), (testbed::WebFields{{"username", "ann"}, {"password", "hunter2"}}));
        } else {
          EXPECT_EQ(hop.mstrMethod, "GET");
          EXPECT_EQ(hop.mstrBody, "");
        }
      } else {
        ASSERT_TRUE(request->error().has_value());
        // A refused redirect is reported as a bad answer with the shared text, with no body and no
        // request sent to the target.
        EXPECT_EQ(request->error()->kind, QVHTTPFailure::kBadAnswer);
        EXPECT_EQ(request->error()->localizedDescription, kHTTPBadAnswerText);
        EXPECT_EQ(request->responseData(), "");
        EXPECT_EQ(arrived, 0u) << "nothing reaches the target of a refused redirect";
      }
    }
  }
}

TEST_F(QVHTTPClientTest, ARedirectLoopEndsAfterFiveHops) {
  WebReply again = WebReply::Status(302);
  again.mHeaders = {{"Location", url("/loop")}};
  server.Route("/loop", again);
  QVFormRequest request(url("/loop"));
  http.startSynchronous(request);
  ASSERT_TRUE(request.error().has_value());
  // One first request plus five followed hops gives six requests; the next redirect is not
  // followed.
  EXPECT_EQ(server.RequestsTo("/loop").size(), 6u);
}

// Runs `request` through `http`, synchronously or on its worker.
void perform(QVHTTPClient& http, ManualMainLoop& loop, const std::shared_ptr<QVFormRequest>& request,
             bool asynchronous) {
  // The synchronous path needs no loop; the asynchronous one runs the loop until the completion
  // sets `done`.
  if (!asynchronous) {
    http.startSynchronous(*request);
    return;
  }
  bool done = false;
  http.startAsynchronous(request, [&](const auto&) { done = true; });
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
}

// Every hop of a redirect chain takes most of the request's time-out: one
// by one they would all make it; the chain ends at the one time-out instead.
TEST_F(QVHTTPClientTest, ARedirectChainEndsAtTheRequestsOneTimeOut) {
  using namespace std::chrono_literals;
  // Each hop takes 500 ms, well within 800 ms, but the chain as a whole does not: hop1 ends at 500
  // ms and hop2 would end at 1000 ms, past the 800 ms limit, so hop3 is never requested.
  constexpr auto kTimeOut = 800ms;
  constexpr auto kHop = 500ms;
  WebReply hop = WebReply::Status(302);
  hop.mDelay = kHop;
  hop.mHeaders = {{"Location", url("/hop2")}};
  server.Route("/hop1", hop);
  hop.mHeaders = {{"Location", url("/hop3")}};
  server.Route("/hop2", hop);
  WebReply landing = WebReply::Ok("landed");
  landing.mDelay = kHop;
  server.Route("/hop3", landing);

  for (const bool asynchronous : {false, true}) {
    SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
    auto request = std::make_shared<QVFormRequest>(url("/hop1"));
    request->setTimeOut(kTimeOut);
    const auto start = std::chrono::steady_clock::now();
    perform(http, loop, request, asynchronous);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(request->error().has_value()) << "the chain was followed to its end";
    EXPECT_EQ(request->error()->kind, QVHTTPFailure::kTimedOut);
    EXPECT_EQ(request->error()->localizedDescription, "请求超时，请稍后重试！");
    EXPECT_TRUE(server.RequestsTo("/hop3").empty());
    // 3 * 500 ms = 1500 ms is what the three hops would take if each had its own time-out; the
    // request must end well before that.
    EXPECT_LT(took, 3 * kHop) << "well before the hops' own time-outs";
    // Records the measured duration in the test report under the mode's name.
    RecordProperty(asynchronous ? "asynchronous_ms" : "synchronous_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

// The headers a request adds of its own (an authorisation, a cookie) were
// meant for the origin it asked: a redirect to another host or port takes
// none of them along, for the rest of the chain; the same origin gets them.
TEST_F(QVHTTPClientTest, TheRequestsOwnHeadersNeverFollowARedirectToAnotherOrigin) {
  testbed::FakeWebServer otherHost("127.0.0.2");
  // A new server on the same address listens on another port, which makes it another origin.
  testbed::FakeWebServer otherPort("127.0.0.1");
  for (testbed::FakeWebServer* target : {&server, &otherHost, &otherPort}) {
    target->Route("/landing", WebReply::Ok("landed"));
  }
  WebReply back = WebReply::Status(302);
  back.mHeaders = {{"Location", url("/landing")}};
  // The other host's "/back" redirects back to the first origin, so this chain leaves and then
  // returns.
  otherHost.Route("/back", back);

  struct Case {
    const char* name;
    std::string location;
    testbed::FakeWebServer* landsOn;
    bool headersFollow;
  };
  // "another host and back" lands on the original server yet expects no headers, because they are
  // dropped for the rest of the chain once it has left the origin.
  const Case cases[] = {
      {"the same origin", url("/landing"), &server, true},
      {"another host", otherHost.BaseUrl() + "/landing", &otherHost, false},
      {"another port", otherPort.BaseUrl() + "/landing", &otherPort, false},
      {"another host and back", otherHost.BaseUrl() + "/back", &server, false},
  };
  for (const bool asynchronous : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asynchronous ? " (asynchronous)" : ""));
      WebReply moved = WebReply::Status(302);
      moved.mHeaders = {{"Location", c.location}};
      server.Route("/moved", moved);
      auto request = std::make_shared<QVFormRequest>(url("/moved"));
      request->addRequestHeader("Authorization", "Bearer t0ken");
      request->addRequestHeader("Cookie", "sid=s3cret");
      perform(http, loop, request, asynchronous);
      EXPECT_FALSE(request->error().has_value()) << request->error()->detail;
      EXPECT_EQ(request->responseData(), "landed");

      // The first hop, to the origin the request named, always carries the request's own headers.
      EXPECT_EQ(server.RequestsTo("/moved").back().Header("Authorization"), "Bearer t0ken");
      const testbed::WebRequest landed = c.landsOn->RequestsTo("/landing").back();
      if (c.headersFollow) {
        EXPECT_EQ(landed.Header("Authorization"), "Bearer t0ken");
        EXPECT_EQ(landed.Header("Cookie"), "sid=s3cret");
      } else {
        EXPECT_EQ(landed.Header("Authorization"), std::nullopt);
        EXPECT_EQ(landed.Header("Cookie"), std::nullopt);
        // No request that reached the other host carried the authorisation either.
        for (const testbed::WebRequest& heard : otherHost.Requests()) {
          EXPECT_EQ(heard.Header("Authorization"), std::nullopt);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv
