#pragma once

// The push-server kernel (id 400) as the client sees it. Its operations
// (connect, close, client type) are added here in slot order with the push
// session.
class IMpsKernel {
 protected:
  // Owned by the kernel object; never deleted through this face.
  ~IMpsKernel() = default;
};
