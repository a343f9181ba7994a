#pragma once

// Ids by which the client asks the kernel for a sub-kernel (`QueryKernel`)
// and the kernel asks the client for the matching process object
// (`QueryProcess`).
namespace roomkernel {

inline constexpr int kBaseKernelId = 100;
inline constexpr int kMediaKernelId = 200;
inline constexpr int kValueAddedKernelId = 300;
inline constexpr int kMpsKernelId = 400;

}  // namespace roomkernel
