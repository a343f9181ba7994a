#pragma once

#include <string>

#include "client/platform/MainLoop.h"

namespace qv {

// Date texts in the system's time zone, with Western digits.
struct QVDateCategory {
  static std::string dateDayString(WallTime date);  // "yyyy-MM-dd"
  static std::string datYearString(WallTime date);  // "yyyy"
  static std::string dateString(WallTime date);     // "yyyy-MM-dd HH:mm:ss"
  static std::string timeString(WallTime date);     // "HH:mm:ss"
  static std::string monthString(WallTime date);    // "yyyy-MM"
  // Whether `date` falls on the same local day as `now`.
  static bool isCurrentDay(WallTime date, WallTime now);
};

}  // namespace qv
