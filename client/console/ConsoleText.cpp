/*
 * Turns what the room and account managers hand the console into text for one terminal line.
 * printable walks the text one UTF-8 sequence at a time through decodeOne, escaping hidden
 * controls with escaped and replacing each malformed byte. withFaceNames pairs each face
 * placeholder in a chat text with the next image run of the control string, which faceImages reads
 * in order. Most answer functions map a manager's code to the tip shown and append the code
 * through withCode for anything but success; codes not listed fall to a generic word.
 */
#include "client/console/ConsoleText.h"

#include <cstdio>
#include <vector>

#include "client/model/QVChatControl.h"
#include "client/model/QVFaceTable.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::console {
namespace {

using Room = QVRoomWebClientManager;
using Account = QVOMGWebClientManager;

constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";

// One UTF-8 sequence at the front of `text`: its code point and length, or
// nothing when the bytes are not well-formed (overlong, surrogate, cut off).
std::optional<std::pair<char32_t, std::size_t>> decodeOne(std::string_view text) {
  // Bytes are read as unsigned so the lead tests see 0x80 to 0xFF rather than negative chars;
  // byte(0) is read unchecked, so callers pass non-empty text, as printable's loop does.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  // The lead's high bits choose the length and keep its payload bits; least is the smallest point
  // that needs this length, so an overlong form fails below: C0 80 decodes to 0, under 0x80.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte of 0xF8 and above cannot start a sequence.
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails instead of reading past it.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation adds six bits: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // Points past U+10FFFF and surrogates are refused too, so F4 90 80 80 (0x110000) fails.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, std::size_t>{point, length};
}

// The ranges are inclusive; tab and line feed are under 0x20, so they are escaped like any other
// C0 control.
bool isHidden(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x061C || point == 0x200E ||
         point == 0x200F || (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string escaped(char32_t point) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(point));
  return text;
}

// A tip and code 7 give "tip (7)".
std::string withCode(std::string_view tip, std::int32_t code) {
  return std::string(tip) + " (" + std::to_string(code) + ")";
}

// The picture names of the control string's image runs, in their order.
std::vector<std::string> faceImages(const std::optional<std::string>& control) {
  // Absent control or no '|' gives no names. Only what follows the first '|' is read; runs split
  // on ';' and a run's name follows its first ':' with a trailing ".gif" dropped. A run without a
  // colon yields an empty name, kept so later faces still line up: "x|a:smile.gif;b:cry" gives
  // smile, cry.
  std::vector<std::string> names;
  if (!control) return names;
  const std::size_t bar = control->find('|');
  if (bar == std::string::npos) return names;
  std::string_view runs = std::string_view(*control).substr(bar + 1);
  while (!runs.empty()) {
    // find's npos is clamped to the size so the last run, with no ';', is taken whole.
    const std::size_t end = std::min(runs.find(';'), runs.size());
    std::string_view run = runs.substr(0, end);
    // Drops the run and its ';'; after the last run end + 1 would pass the size, hence the clamp.
    runs.remove_prefix(std::min(end + 1, runs.size()));
    const std::size_t colon = run.find(':');
    std::string_view name = colon == std::string_view::npos ? std::string_view() : run.substr(colon + 1);
    if (name.ends_with(".gif")) name.remove_suffix(4);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decodeOne(text);
    // An undecodable byte is replaced and only that byte skipped, so the next one is tried as a
    // fresh lead: C3 followed by 'A' gives the replacement, then "A".
    if (!decoded) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    const auto [point, length] = *decoded;
    if (isHidden(point)) {
      out += escaped(point);
    } else {
      // A well-formed, visible sequence is copied byte for byte.
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string withFaceNames(std::string_view content, const std::optional<std::string>& control,
                          const QVFaceTable* faces) {
  // Each placeholder takes the next image name in order whether or not the table knows it, so one
  // unknown face does not shift the names of those after it.
  const std::vector<std::string> images = faceImages(control);
  std::string out;
  std::size_t face = 0;
  for (const char c : content) {
    // Each byte is compared, as a one-character view, with the placeholder; every other byte,
    // parts of multi-byte characters included, is copied unchanged.
    if (std::string_view(&c, 1) != QVChatControl::kFacePlaceholder) {
      out += c;
      continue;
    }
    std::optional<std::string> code;
    // With more placeholders than runs, or no table, code stays empty and the face is shown as
    // "[?]".
    if (face < images.size() && faces != nullptr) code = faces->codeForImageName(images[face]);
    ++face;
    // A code "/smile" is shown as "[smile]"; a code that is empty after the strip also falls to
    // "[?]".
    if (code && code->starts_with('/')) code->erase(0, 1);
    out += "[" + (code && !code->empty() ? *code : std::string("?")) + "]";
  }
  return out;
}

std::string nameWithId(std::string_view name, std::int64_t id) {
  // The name is dropped when empty or just the id as text: ("42", 42) gives "42", ("ab", 42) gives
  // "ab(42)", the name passed through printable.
  if (name.empty() || name == std::to_string(id)) return std::to_string(id);
  return printable(name) + "(" + std::to_string(id) + ")";
}

std::string chatAnswerText(std::int32_t answer) {
  switch (answer) {
    case Room::kChatGuest:
      return withCode("您目前还是游客，请登录后重试！", answer);
    case Room::kChatMuted:
      return withCode("您已被管理员禁言！", answer);
    case Room::kChatSelfHidden:
      return withCode("您当前为隐身状态，请取消隐身后再进行此操作！", answer);
    case Room::kChatNoTarget:
      return withCode("该用户已离开房间！", answer);
    case Room::kChatEmpty:
      return withCode("发送信息不能为空", answer);
    case Room::kChatTargetHidden:
      return withCode("对方是隐身状态，请使用私聊！", answer);
    case Room::kChatTooLong:
      return withCode("too long", answer);
    case Room::kNoNetwork:
      return withCode(kNoNetworkText, answer);
    default:
      return withCode("refused", answer);
  }
}

// Only kChatSent is reported without a code.
std::string queuedChatText(std::int32_t result) {
  switch (result) {
    case Room::kChatSent:
      return "sent";
    case Room::kChatMuted:
      return withCode("您已被管理员禁言！", result);
    case Room::kChatSelfHidden:
      return withCode("您当前为隐身状态，请取消隐身后再进行此操作！", result);
    case Room::kChatNoTarget:
      return withCode("不是有效的用户，请重新选择聊天对象!", result);
    case Room::kChatForbidden:
      return withCode("存在非法字符，请重新输入！", result);
    case Room::kChatPublicClosed:
      return withCode("抱歉，当前的房间不允许公聊！", result);
    default:
      return withCode("failed", result);
  }
}

std::string micApplyText(std::int32_t answer) {
  switch (answer) {
    case Room::kMicRequested:
      return "requested";
    case Room::kMicQueueFull:
      return withCode("麦序列表已满，请稍候尝试", answer);
    case Room::kMicGuest:
      return withCode("您目前的身份是游客，注册后再次尝试", answer);
    case Room::kMicHidden:
      return withCode("隐身中无法进行该操作", answer);
    case Room::kNoNetwork:
      return withCode(kNoNetworkText, answer);
    default:
      return withCode("refused", answer);
  }
}

// Zero is the failure; any other value is the queue position as is: 3 gives "in the queue at 3".
std::string micResultText(std::uint8_t result) {
  if (result == 0) return withCode("排麦失败", result);
  return "in the queue at " + std::to_string(result);
}

// Codes 2 to 4 are matched as literal values beside the named constants; a constant equal to one
// of them would be a duplicate case and not compile.
std::string flowerText(std::int32_t answer) {
  switch (answer) {
    case Room::kSent:
      return "sent";
    case 2:
      return withCode("本房间已暂时关闭喝彩功能！", answer);
    case 3:
      return withCode("您已被禁止喝彩！", answer);
    case 4:
      return withCode("发送太频繁，请稍后尝试！", answer);
    case Room::kNoNetwork:
      return withCode(kNoNetworkText, answer);
    case Room::kGuest:
      return withCode("游客不能喝彩，请注册后重试！", answer);
    case Room::kHidden:
      return withCode("隐身状态不能喝彩，请取消隐身后重试！", answer);
    default:
      return withCode("refused", answer);
  }
}

std::string giftSendText(std::int32_t answer) {
  switch (answer) {
    case Room::kSent:
      return "sent";
    case 2:
      return withCode("隐身状态不能发送礼物！", answer);
    case 3:
      return withCode("对方为隐身状态，不能发送礼物！", answer);
    case 4:
      return withCode("该用户已离开房间！", answer);
    case 5:
      return withCode("该礼物只能送给特定职业人", answer);
    case Room::kGuest:
      return withCode("您目前还是游客，请登录后重试！", answer);
    case Room::kNoNetwork:
      return withCode(kNoNetworkText, answer);
    default:
      return withCode("refused", answer);
  }
}

// Only 1 counts as given; 15 has its own tip and every other value the generic failure tip, each
// with its code.
std::string giftResultText(std::uint8_t result) {
  switch (result) {
    case 1:
      return "given";
    case 15:
      return withCode("您的余额不足,请您充值后再操作！", result);
    default:
      return withCode("发送失败！", result);
  }
}

std::string missingDevicesText(bool camera, bool microphone) {
  // Without a mic one of two tips is chosen by the camera; with a mic but no camera the camera tip
  // is given; with both the text is empty.
  if (!microphone) return camera ? "没有找到可用的麦克风，无法在麦上发言。" : "没有找到可用的摄像头和麦克风，无法在麦上发言。";
  return camera ? std::string() : "没有找到可用的摄像头，您在麦上只有声音。";
}

std::string loginAnswerText(std::int32_t answer) {
  switch (answer) {
    case Account::kLoginSent:
      return "sent";
    case Account::kEmptyField:
      return withCode("帐号和密码不能为空！", answer);
    case Account::kNoNetwork:
      return withCode(kNoNetworkText, answer);
    case Account::kLoginTimedOut:
      return withCode("登录超时，请您重新尝试！", answer);
    default:
      return withCode("用户登录失败，请您重新尝试！", answer);
  }
}

}  // namespace qv::console
