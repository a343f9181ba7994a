#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The gift web service's gift list, as a route of a FakeWebServer. Each
// request is logged with its query as the service reads it; the replies are
// scripted per room ("hall_id"), and a room without a script answers 404.
// The builder writes the service's answer: JSON in GB18030, with every value
// a text, as the service sends it.
class CFakeGiftServices {
 public:
  static constexpr char kGiftListPath[] = "/interface/getgiftlist.php";

  struct Gift {
    std::int64_t mllId = 0;
    std::string mstrName;  // UTF-8
    std::string mstrPrice = "1";
    std::string mstrDiv = "0.5";
    int miProperty = 1;
    std::string mstrUnit;   // UTF-8
    std::string mstrImage;  // the picture's address prefix
    std::string mstrMd5;
  };
  struct Category {
    std::int64_t mllId = 0;
    std::string mstrName;  // UTF-8
    int miType = 1;
    std::vector<Gift> mGifts;
  };
  // One request's query values, as the service reads them.
  struct GiftListRequest {
    std::string mstrEntry;
    std::string mstrHallId;
  };

  // Routes the path on `aServer`, which must outlive this object.
  explicit CFakeGiftServices(FakeWebServer& aServer);
  // The path answers 404 afterwards.
  ~CFakeGiftServices();
  CFakeGiftServices(const CFakeGiftServices&) = delete;
  CFakeGiftServices& operator=(const CFakeGiftServices&) = delete;

  // The replies to the requests for room `allRoomId`, one per request in
  // turn; the last one then stays.
  void SetAnswers(std::int64_t allRoomId, std::vector<WebReply> aReplies);
  std::vector<GiftListRequest> Requests() const;

  static std::string GiftListJson(const std::vector<Category>& aCategories);

 private:
  WebReply Answer(const WebRequest& aRequest);

  FakeWebServer& mServer;
  mutable std::mutex mLock;
  std::map<std::string, std::vector<WebReply>> mScripts;  // by "hall_id"; guarded by mLock
  std::vector<GiftListRequest> mRequests;                  // guarded by mLock
};

}  // namespace testbed
