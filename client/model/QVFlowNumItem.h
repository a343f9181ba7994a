#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVBaseItem.h"

namespace qv {

class QVSession;

// The data the client moves while the computer is on a mobile network, for
// the current day and the current month: in all and by kind. The web-service
// manager holds one item for the whole run, restored from the archive
// "path_flowNumItem" at launch; every change is archived at once.
//
// Counting, the day and month roll-over and the archive writes run on the
// main thread; the add entry points take amounts from any thread. Make it
// with std::make_shared: amounts posted to the main loop reach it only while
// it lives.
class QVFlowNumItem : public QVBaseItem, public std::enable_shared_from_this<QVFlowNumItem> {
 public:
  enum class Kind { kText, kPic, kAudio, kVideo };

  // Counts 0, the day and month of today. `session` must outlive the item.
  explicit QVFlowNumItem(QVSession& session);

  // The archived form, read over a new item's values, so that a missing or
  // mistyped key keeps 0 (or today's day and month).
  static std::shared_ptr<QVFlowNumItem> initWithCoder(const nlohmann::json& archive, QVSession& session);
  // Keys: "todayFlowNum", "monthFlowNum", then "todayFlowNum<Kind>" and
  // "monthFlowNum<Kind>" for Text, Pic, Audio and Video, then "todayDate" and
  // "monthDate".
  nlohmann::json encodeWithCoder() const;

  bool isCurrentToday() const;
  bool isCurrentMonth() const;
  // Starts a new day and a new month when the date has moved on (the counts
  // of the old one go), archiving the item when it did.
  void refreshAllNum();

  // Any thread. Counted only while the network is mobile.
  void addFlowNumText(std::int64_t bytes) { addFlowNum(Kind::kText, bytes); }
  void addFlowNumPic(std::int64_t bytes) { addFlowNum(Kind::kPic, bytes); }
  void addFlowNumAudio(std::int32_t bytes) { addFlowNum(Kind::kAudio, bytes); }
  void addFlowNumVideo(std::int32_t bytes) { addFlowNum(Kind::kVideo, bytes); }
  void addFlowNum(Kind kind, std::int64_t bytes);
  // Main thread: counts `bytes` of `kind` today and this month, and archives
  // the item. On a new day (month) the kind's count and the total start from
  // `bytes`; the other kinds keep theirs until a refresh.
  void addFlowNumPart(Kind kind, std::int64_t bytes);

  // Kilobytes as decimal text, rounded down.
  std::string todayFlowNumString() const;
  std::string monthFlowNumString() const;
  std::string todayFlowNumString(Kind kind) const;
  std::string monthFlowNumString(Kind kind) const;
  std::string description() const;

  std::int64_t todayFlowNum() const { return mTodayFlowNum; }
  void setTodayFlowNum(std::int64_t bytes) { mTodayFlowNum = bytes; }
  std::int64_t monthFlowNum() const { return mMonthFlowNum; }
  void setMonthFlowNum(std::int64_t bytes) { mMonthFlowNum = bytes; }
  std::int64_t todayFlowNum(Kind kind) const { return mTodayKinds[index(kind)]; }
  void setTodayFlowNum(Kind kind, std::int64_t bytes) { mTodayKinds[index(kind)] = bytes; }
  std::int64_t monthFlowNum(Kind kind) const { return mMonthKinds[index(kind)]; }
  void setMonthFlowNum(Kind kind, std::int64_t bytes) { mMonthKinds[index(kind)] = bytes; }
  // "yyyy-MM-dd" and "yyyy-MM".
  const std::string& todayDate() const { return mTodayDate; }
  void setTodayDate(std::string date) { mTodayDate = std::move(date); }
  const std::string& monthDate() const { return mMonthDate; }
  void setMonthDate(std::string date) { mMonthDate = std::move(date); }

 private:
  static constexpr std::size_t kKinds = 4;
  static std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }
  void save() const;

  QVSession& mSession;
  std::int64_t mTodayFlowNum = 0;
  std::int64_t mMonthFlowNum = 0;
  std::array<std::int64_t, kKinds> mTodayKinds{};
  std::array<std::int64_t, kKinds> mMonthKinds{};
  std::string mTodayDate;
  std::string mMonthDate;
};

}  // namespace qv
