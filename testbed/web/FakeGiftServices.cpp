/*
 * Fakes the gift-list service as one route on a FakeWebServer. Each request's "entry" and
 * "hall_id" query values are logged, and a reply is chosen by the hall id from scripts that
 * SetAnswers fills, all under mLock. GiftListJson builds the body the test scripts, with every
 * number written as text and the whole encoded from UTF-8 to GB18030.
 */
#include "testbed/web/FakeGiftServices.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "testbed/web/FakeListServices.h"

namespace testbed {
namespace {

// The value of `astrKey` among the query's pairs; "" when absent.
std::string QueryValue(const WebFields& aFields, const std::string& astrKey) {
  // Returns the first match, so a repeated key reports its first value.
  for (const auto& [key, value] : aFields) {
    if (key == astrKey) return value;
  }
  return {};
}

}  // namespace

CFakeGiftServices::CFakeGiftServices(FakeWebServer& aServer) : mServer(aServer) {
  mServer.Handle(kGiftListPath, [this](const WebRequest& aRequest) { return Answer(aRequest); });
}

CFakeGiftServices::~CFakeGiftServices() {
  // The server swaps handlers under the lock it runs them with: none of ours
  // runs once this returns.
  mServer.Route(kGiftListPath, WebReply::Status(404));
}

WebReply CFakeGiftServices::Answer(const WebRequest& aRequest) {
  const WebFields fields = aRequest.QueryFields();
  GiftListRequest request{QueryValue(fields, "entry"), QueryValue(fields, "hall_id")};
  std::lock_guard<std::mutex> lock(mLock);
  mRequests.push_back(request);
  const auto script = mScripts.find(request.mstrHallId);
  // A room with no script, or one scripted with an empty vector, answers 404.
  if (script == mScripts.end() || script->second.empty()) return WebReply::Status(404);
  std::vector<WebReply>& replies = script->second;
  WebReply reply = replies.front();
  // Erases the front only while more remain, so the last reply repeats for every later request.
  if (replies.size() > 1) replies.erase(replies.begin());
  return reply;
}

void CFakeGiftServices::SetAnswers(std::int64_t allRoomId, std::vector<WebReply> aReplies) {
  std::lock_guard<std::mutex> lock(mLock);
  // The key is the id in decimal, so room 1234 matches "hall_id=1234" but not "hall_id=01234".
  mScripts.insert_or_assign(std::to_string(allRoomId), std::move(aReplies));
}

std::vector<CFakeGiftServices::GiftListRequest> CFakeGiftServices::Requests() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests;
}

std::string CFakeGiftServices::GiftListJson(const std::vector<Category>& aCategories) {
  nlohmann::json list = nlohmann::json::array();
  for (const Category& category : aCategories) {
    nlohmann::json gifts = nlohmann::json::array();
    for (const Gift& gift : category.mGifts) {
      // Ids and the property go through to_string, so an id of 7 is sent as the string "7" and not
      // as a JSON number.
      gifts.push_back({{"gift_id", std::to_string(gift.mllId)},
                       {"gift_name", gift.mstrName},
                       {"gift_price", gift.mstrPrice},
                       {"div", gift.mstrDiv},
                       {"gift_property", std::to_string(gift.miProperty)},
                       {"gift_unit", gift.mstrUnit},
                       {"gift_image", gift.mstrImage},
                       {"at_pic_md5", gift.mstrMd5}});
    }
    // Categories and their gifts keep the order of the input vectors.
    list.push_back({{"category_id", std::to_string(category.mllId)},
                    {"category_name", category.mstrName},
                    {"category_type", std::to_string(category.miType)},
                    {"gift_item", std::move(gifts)}});
  }
  // Characters beyond ASCII stay as they are, as the service writes them.
  return CFakeListServices::Gb18030(list.dump());
}

}  // namespace testbed
