/*
 * Counts the bytes moved on a mobile network for the current day and month, in total and per kind,
 * and archives after each change. addFlowNum drops amounts while the network is not mobile and
 * posts the rest to the main loop, where addFlowNumPart rolls the day or month over when its
 * stored text no longer matches the session's current one and then adds the bytes. Day and month
 * are compared only as texts from the session's utility, so any change of that text starts a new
 * period. Archive keys join fixed prefixes with a kind suffix looked up by the Kind value.
 */
#include "client/model/QVFlowNumItem.h"

#include <nlohmann/json.hpp>

#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr std::int64_t kBytesPerKilobyte = 1024;

// Archive key suffixes, by kind.
constexpr std::array<const char*, 4> kKindNames = {"Text", "Pic", "Audio", "Video"};

// Integer division rounds down: 2047 bytes give "1", 1023 give "0".
std::string kilobytes(std::int64_t bytes) { return std::to_string(bytes / kBytesPerKilobyte); }

void readCount(const json& archive, const std::string& key, std::int64_t& field) {
  const auto found = archive.find(key);
  // Only integer numbers are taken; a missing key, a float or a string leaves the field's current
  // value.
  if (found != archive.end() && found->is_number_integer()) field = found->get<std::int64_t>();
}

void readText(const json& archive, const char* key, std::string& field) {
  const auto found = archive.find(key);
  if (found != archive.end() && found->is_string()) field = found->get<std::string>();
}

}  // namespace

QVFlowNumItem::QVFlowNumItem(QVSession& session)
    : mSession(session),
      mTodayDate(session.uitily().currentDate2()),
      mMonthDate(session.uitily().currentDateMonth()) {}

std::shared_ptr<QVFlowNumItem> QVFlowNumItem::initWithCoder(const json& archive, QVSession& session) {
  auto item = std::make_shared<QVFlowNumItem>(session);
  // A non-object archive gives a fresh item: zero counts with today's day and month.
  if (!archive.is_object()) return item;
  readCount(archive, "todayFlowNum", item->mTodayFlowNum);
  readCount(archive, "monthFlowNum", item->mMonthFlowNum);
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    readCount(archive, std::string("todayFlowNum") + kKindNames[kind], item->mTodayKinds[kind]);
    readCount(archive, std::string("monthFlowNum") + kKindNames[kind], item->mMonthKinds[kind]);
  }
  readText(archive, "todayDate", item->mTodayDate);
  readText(archive, "monthDate", item->mMonthDate);
  return item;
}

json QVFlowNumItem::encodeWithCoder() const {
  json archive = {{"todayFlowNum", mTodayFlowNum}, {"monthFlowNum", mMonthFlowNum}};
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    archive[std::string("todayFlowNum") + kKindNames[kind]] = mTodayKinds[kind];
    archive[std::string("monthFlowNum") + kKindNames[kind]] = mMonthKinds[kind];
  }
  archive["todayDate"] = mTodayDate;
  archive["monthDate"] = mMonthDate;
  return archive;
}

bool QVFlowNumItem::isCurrentToday() const { return mTodayDate == mSession.uitily().currentDate2(); }

bool QVFlowNumItem::isCurrentMonth() const { return mMonthDate == mSession.uitily().currentDateMonth(); }

void QVFlowNumItem::refreshAllNum() {
  // The day and month checks run independently, so the first call in a new month resets both and
  // archives twice.
  if (!isCurrentToday()) {
    mTodayDate = mSession.uitily().currentDate2();
    mTodayFlowNum = 0;
    mTodayKinds.fill(0);
    save();
  }
  if (!isCurrentMonth()) {
    mMonthDate = mSession.uitily().currentDateMonth();
    mMonthFlowNum = 0;
    mMonthKinds.fill(0);
    save();
  }
}

void QVFlowNumItem::addFlowNum(Kind kind, std::int64_t bytes) {
  if (!mSession.uitily().isWWANStatu()) return;
  // The weak pointer lets a queued amount be dropped if the item is gone before the loop runs it;
  // the mobile-network check is made at call time, not when the amount is counted.
  mSession.loop().post([weak = weak_from_this(), kind, bytes] {
    if (const std::shared_ptr<QVFlowNumItem> item = weak.lock()) item->addFlowNumPart(kind, bytes);
  });
}

void QVFlowNumItem::addFlowNumPart(Kind kind, std::int64_t bytes) {
  const std::size_t at = index(kind);
  if (isCurrentToday()) {
    mTodayKinds[at] += bytes;
    mTodayFlowNum += bytes;
  } else {
    // A stale day restarts the total and this kind from `bytes`, so a first amount of 500 on a new
    // day gives a total of 500.
    mTodayDate = mSession.uitily().currentDate2();
    mTodayFlowNum = bytes;
    mTodayKinds[at] = bytes;
  }
  if (isCurrentMonth()) {
    mMonthKinds[at] += bytes;
    mMonthFlowNum += bytes;
  } else {
    mMonthFlowNum = bytes;
    mMonthKinds[at] = bytes;
    mMonthDate = mSession.uitily().currentDateMonth();
  }
  save();
}

// The media manager's running audio and video counts would be added to the
// texts on a mobile network; this client keeps none (they are always 0).
std::string QVFlowNumItem::todayFlowNumString() const { return kilobytes(mTodayFlowNum); }
std::string QVFlowNumItem::monthFlowNumString() const { return kilobytes(mMonthFlowNum); }
std::string QVFlowNumItem::todayFlowNumString(Kind kind) const { return kilobytes(todayFlowNum(kind)); }
std::string QVFlowNumItem::monthFlowNumString(Kind kind) const { return kilobytes(monthFlowNum(kind)); }

std::string QVFlowNumItem::description() const {
  std::string text = "QVFlowNumItem todayFlowNum-" + std::to_string(mTodayFlowNum) +
                     "\nmonthFlowNum-" + std::to_string(mMonthFlowNum);
  // The description lists kinds as Pic, Text, Video, Audio, not in archive order; each name still
  // comes from the suffix table by index.
  for (const Kind kind : {Kind::kPic, Kind::kText, Kind::kVideo, Kind::kAudio}) {
    const char* name = kKindNames[index(kind)];
    text += std::string("\ntodayFlowNum") + name + "-" + std::to_string(todayFlowNum(kind));
    text += std::string("\nmonthFlowNum") + name + "-" + std::to_string(monthFlowNum(kind));
  }
  return text + "\ntodayDate-" + mTodayDate + "\nmonthDate-" + mMonthDate;
}

void QVFlowNumItem::save() const {
  // Each save writes the whole encoded item through the session's utility; nothing is batched.
  mSession.uitily().recodeSaveFlowNumItemAtApplicationResource(encodeWithCoder());
}

}  // namespace qv
