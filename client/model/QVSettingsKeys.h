#pragma once

#include <string_view>

// The settings keys, as stored. "bool/int" keys are written as integers and
// read as booleans. Passwords ("Password", "chirrupPassword") live in the
// secret store, never in the settings file.
namespace qv::keys {

inline constexpr std::string_view kIsFirstLaunch = "isFirstLAUNCH";                // bool
inline constexpr std::string_view kSaveUserInfo = "saveUserInfo";                  // bool
inline constexpr std::string_view kSaveUserPassword = "saveUserPassword";          // bool
inline constexpr std::string_view kAutoLogin = "autoLogin";                        // bool
inline constexpr std::string_view kUDID = "UDID";                                  // login name
inline constexpr std::string_view kPassword = "Password";                          // secret
inline constexpr std::string_view kPhotoNum = "photoNum";                          // number
inline constexpr std::string_view kUserID = "UserID";                              // 64-bit
inline constexpr std::string_view kChirrupUserName = "chirrupUserName";            // text
inline constexpr std::string_view kChirrupPassword = "chirrupPassword";            // secret
inline constexpr std::string_view kGuestUserName = "guestUserName";                // text
inline constexpr std::string_view kIsLogOut = "isLogOut";                          // bool
inline constexpr std::string_view kSwitchVideo = "switchVedio";                    // bool/int
inline constexpr std::string_view kSwitchAudio = "switchAudio";                    // bool/int
inline constexpr std::string_view kTipUnread = "tipUnread";                        // bool
inline constexpr std::string_view kSoundTipWhenWWAN = "soundTipWhenWWAN";          // bool/int
inline constexpr std::string_view kMessageTipWhenWWAN = "messageTipWhenWWAN";      // bool/int
inline constexpr std::string_view kStopReceiveVideoWhenWWAN = "stopReceiveVideoWhenWWAN";  // bool/int
inline constexpr std::string_view kLimitGiftShow = "limitGiftShow";                // bool/int
inline constexpr std::string_view kPreviousDeleteTemporary = "periousDeleteTemporary";  // date
inline constexpr std::string_view kFatherChannelID = "fatherChannelID";            // text
inline constexpr std::string_view kSonChannelID = "sonChannelID";                  // text
inline constexpr std::string_view kLocalVersion = "userDefaultsLocalVersion";      // text
inline constexpr std::string_view kToken = "token";                                // text
inline constexpr std::string_view kRoomVolume = "QV_ROOM_VOLUME_SAVE";             // real
inline constexpr std::string_view kAutoLaunch = "QV_USER_AUTO_LAUNCH";             // bool
// Set while the autostart entries are being made to follow kAutoLaunch.
inline constexpr std::string_view kAutoLaunchUnfinished = "autoLaunchUnfinished";  // bool
inline constexpr std::string_view kShowUpgradeAlert = "showUpgradeAlert";          // date
inline constexpr std::string_view kShowUpgradeAlertTime = "showUpgradeAlertTime";  // object
inline constexpr std::string_view kPromotionSetupDate = "PROMOTION_SETUPDATE";     // date
// Online time not yet reported, by user: {"user id": seconds}.
inline constexpr std::string_view kPromotionOnlineTime = "PROMOTION_ONLINETIME";   // object
inline constexpr std::string_view kMusicPlayVolume = "MusicPlayVolume";            // real
// The chat client's command line: its words, run without a shell.
inline constexpr std::string_view kChatClientCommand = "chatClientCommand";        // text

}  // namespace qv::keys

// The archive files in the Resource folder.
namespace qv::archives {

inline constexpr std::string_view kFlowNumItem = "path_flowNumItem";
inline constexpr std::string_view kProductList = "path_productList";
inline constexpr std::string_view kTransactionList = "path_tansactionList";
inline constexpr std::string_view kGiftList = "path_giftList";
inline constexpr std::string_view kRecentRoomList = "path_recentRoomList";
inline constexpr std::string_view kAccountList = "more_accountList";
inline constexpr std::string_view kActivityList = "path_activityList";
inline constexpr std::string_view kLocalMusicPlayerList = "localMusicPlayerList";
inline constexpr std::string_view kRechargeList = "account_rechargeList";
inline constexpr std::string_view kPriorUserInfo = "account_prious_info";

}  // namespace qv::archives
