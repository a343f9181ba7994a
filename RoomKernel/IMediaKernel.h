#pragma once

// The media sub-kernel (id 200) as the client sees it: mics, speakers and
// media servers. Its requests are added here in slot order as the room
// records that carry them are built.
class IMediaKernel {
 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IMediaKernel() = default;
};
