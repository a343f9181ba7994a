#include "GlProbeApart.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <thread>

#include "ui/core/video/VideoDrawing.h"
#include "ui/qt/video/VideoDrawingProbe.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

GlProbeAnswer probeWith(const std::string& script, std::chrono::milliseconds patience) {
  return probeGlWith({"/bin/sh", "-c", script}, patience);
}

// pidfd_open refused, as kernels before 5.3 and some seccomp profiles
// refuse it; on the calling thread only (a filter installed without
// TSYNC stays with the thread and what it starts).
bool refusePidfdOpen() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0 &&
         ::syscall(SYS_pidfd_open, ::getpid(), 0) == -1 && errno == ENOSYS;
}

// A probe stuck in the driver: the answer is no answer, within the
// probe's time-out, and the windows are drawn without OpenGL.
TEST(GlProbeApartTest, AProbeThatHangsGivesRasterDrawingWithinItsTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const GlProbeAnswer answer = probeWith("exec sleep 60", 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(answer.failure, "the OpenGL probe gave no answer within 0.3 s");
  EXPECT_LT(took, 5s);
  EXPECT_EQ(videoDrawingFor(answer.renderer), VideoDrawing::raster);
}

TEST(GlProbeApartTest, TellsTheRendererNoContextAndAFailedProbeApart) {
  struct Case {
    std::string script;
    bool answered;
    std::optional<std::string> renderer;
    std::string failure;
  };
  const Case cases[] = {
      {"test \"$QUAVER_GL_PROBE\" = 1 && printf 'Mesa Intel(R) UHD'", true, "Mesa Intel(R) UHD", ""},
      {"exit " + std::to_string(kNoGlContext), true, std::nullopt, ""},
      {"exit 1", false, std::nullopt, "the OpenGL probe failed with status 1"},
      {"exit " + std::to_string(kGlProbeQtFailed), false, std::nullopt, "Qt could not run the OpenGL probe"},
      {"kill -SEGV $$", false, std::nullopt, "the OpenGL probe was ended by signal 11"},
      // Its output closed, its end never comes (a driver's teardown).
      {"exec >&-; exec sleep 60", false, std::nullopt, "the OpenGL probe gave no answer within 0.3 s"},
  };
  // Without a watch on the probe its end is polled for, within the same time.
  for (const bool watched : {true, false}) {
    std::thread([&] {
      SCOPED_TRACE(watched ? "watched" : "pidfd_open refused");
      if (!watched) {
        ASSERT_TRUE(refusePidfdOpen());
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const GlProbeAnswer answer = probeWith(c.script, c.failure.find("0.3 s") != std::string::npos ? 300ms : 10s);
        EXPECT_EQ(answer.answered, c.answered);
        EXPECT_EQ(answer.renderer, c.renderer);
        EXPECT_EQ(answer.failure, c.failure);
      }
    }).join();
  }
  EXPECT_FALSE(probeGlWith({"/no/such/probe"}, 1s).failure.empty());
}

}  // namespace
}  // namespace qv::ui
