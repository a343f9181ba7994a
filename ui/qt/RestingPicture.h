#pragma once

#include <QByteArray>

namespace qv::ui {

// The picture a moving picture of a chat log rests on: its first frame, as
// a PNG. Only a GIF is read, by the GIF reader alone (no reader is chosen by
// what the bytes look like); the other pictures of the logs do not move.
// Empty when `bytes` are no GIF of more than one frame, cannot be read, or
// are of a picture larger than a log shows. The bytes are other members'
// pictures: any thread but the GUI thread's, which they would hold up.
QByteArray restingPicture(const QByteArray& bytes);

// What restingPicture decodes at most, and the largest side of a still.
inline constexpr int kStillAllocationLimitMb = 2;
inline constexpr int kMaxStillSide = 512;

}  // namespace qv::ui
