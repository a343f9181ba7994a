#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
class QVUitilyFiles;
}

namespace qv::ui {

// Where a downloaded image is kept, chosen by whoever asks for it. Any other
// number keeps nothing: the image is shown and fetched again next time.
namespace save_type {
// ResourceImages, kept: stock photos, gift thumbnails.
inline constexpr std::int32_t kResourceImages = 1;
// ResourceTemporary, purged once a day: uploaded photos, room, theme and
// anchor pictures, gift images.
inline constexpr std::int32_t kTemporary = 2;
// ResourceImages/userPhoto: stock photos in the room's user list.
inline constexpr std::int32_t kUserPhoto = 3;
// ResourceImages/EmotionsImage.
inline constexpr std::int32_t kEmotions = 4;
}  // namespace save_type

// The last component of the address's path with its escapes resolved (a
// face's picture name). Nothing when that name cannot be a file of its own
// in a folder: empty, ".", "..", starting with "." (hidden), holding "/",
// "\" or a zero byte, or when the address cannot be read.
std::optional<std::string> addressFileName(std::string_view address);

// The file name an image of `address` is cached under: a digest of the whole
// address, so that two addresses ending in the same file name never share a
// file, followed by the extension of the address's file name when it has a
// plain one (".png"). Nothing when the address cannot be read.
std::optional<std::string> imageCacheFileName(std::string_view address);

// The cached file of `address` for `saveType`, when one exists. Any thread.
std::optional<std::string> cachedImagePath(const QVUitilyFiles& files, std::string_view address,
                                           std::int32_t saveType);

// Keeps the bytes of `address` by `saveType`, making the folder when missing.
// False when nothing was written: a type without a folder, a name that
// cannot be a file, a failed write. Any thread.
bool storeImage(QVUitilyFiles& files, std::string_view address, std::int32_t saveType, std::string_view bytes);

}  // namespace qv::ui
