/*
 * Turns wall-clock times into local calendar texts: each formatter breaks the time into local
 * fields through one helper, then prints zero-padded decimal fields with snprintf, and the
 * same-day test compares two day texts.
 */
#include "client/model/QVDateCategory.h"

#include <cstdio>
#include <ctime>

namespace qv {

namespace {

std::tm localParts(WallTime date) {
  // Flooring to whole seconds drops the fraction, so 12:00:00.9 prints as 12:00:00, and a time
  // before the epoch moves to the earlier second rather than toward zero.
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  std::tm parts{};
  // localtime_r applies the system time zone and fills the caller's struct, so calls from
  // different threads do not share the static result that localtime uses.
  localtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

std::string QVDateCategory::dateDayString(WallTime date) {
  const std::tm t = localParts(date);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1 before printing.
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

std::string QVDateCategory::datYearString(WallTime date) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04d", localParts(date).tm_year + 1900);
  return text;
}

std::string QVDateCategory::dateString(WallTime date) {
  const std::tm t = localParts(date);
  char text[96];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string QVDateCategory::timeString(WallTime date) {
  const std::tm t = localParts(date);
  char text[64];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string QVDateCategory::monthString(WallTime date) {
  const std::tm t = localParts(date);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d", t.tm_year + 1900, t.tm_mon + 1);
  return text;
}

bool QVDateCategory::isCurrentDay(WallTime date, WallTime now) {
  // Both times are judged in the local zone, so two instants ten minutes apart across local
  // midnight count as different days.
  return dateDayString(date) == dateDayString(now);
}

}  // namespace qv
