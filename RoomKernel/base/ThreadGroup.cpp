/*
 * Starts and joins a set of pthreads that each run one ThreadFunction with its own heap-allocated
 * context. For each thread, Start builds a context (argument, index, name, start time) and a small
 * launch record; ThreadMain unpacks and frees the record on the new thread. Contexts of threads
 * that started go into mContexts under mLock. Stop swaps that list out under the lock and joins
 * outside it, so each context outlives its thread. mbStopped links the two: Start clears it, and
 * Stop sets it or returns at once when it is already set.
 */
#include "RoomKernel/base/ThreadGroup.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "RoomKernel/base/Diagnostics.h"

namespace {

constexpr std::size_t kStackSizeBytes = 2'000'000;
// "%d号%s": the thread's index, then the group name. "号" is GB18030 0xBA 0xC5,
// like every text the kernel hands out.
constexpr char kNameFormat[] = "%d\xBA\xC5%s";

struct SLaunch {
  ThreadFunction mpFunction;
  STRU_THREAD_CONTEXT* mpContext;
};

void* ThreadMain(void* apLaunch) {
  // The launch record is freed when the thread function returns; the context is not, because the
  // group owns it.
  const std::unique_ptr<SLaunch> launch(static_cast<SLaunch*>(apLaunch));
  launch->mpFunction(launch->mpContext);
  return nullptr;
}

std::string MakeThreadName(int aiIndex, const char* apGroupName) {
  if (apGroupName == nullptr || *apGroupName == '\0') return {};
  // With a null buffer, snprintf only measures. The string gets one extra byte for the terminator
  // that snprintf writes, and pop_back drops it again.
  const int iLength = std::snprintf(nullptr, 0, kNameFormat, aiIndex, apGroupName);
  if (iLength <= 0) return {};
  std::string strName(static_cast<std::size_t>(iLength) + 1, '\0');
  std::snprintf(strName.data(), strName.size(), kNameFormat, aiIndex, apGroupName);
  strName.pop_back();
  return strName;
}

void StampStartTime(STRU_THREAD_CONTEXT* apContext) {
  using namespace std::chrono;
  const auto sinceEpoch = system_clock::now().time_since_epoch();
  const auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
  // A time 1000.250 s after the epoch gives 1000 here and 250 below.
  apContext->miStartSeconds = wholeSeconds.count();
  apContext->miStartMilliseconds =
      static_cast<int>(duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count());
}

}  // namespace

CThreadGroup::~CThreadGroup() { Stop(); }

unsigned CThreadGroup::Start(ThreadFunction apFunction, void* apArg, unsigned auiCount,
                             const char* apName, int aiValue) {
  assert(apFunction != nullptr && "CThreadGroup::Start needs a thread function");
  COAutoLock lock(&mLock);
  // This is cleared before the argument checks, so a call that starts nothing still marks the
  // group as running.
  mbStopped = false;
  if (apFunction == nullptr || auiCount == 0) return 0;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  if (pthread_attr_setstacksize(&attributes, kStackSizeBytes) != 0) {
    pthread_attr_destroy(&attributes);
    return 0;
  }

  unsigned uiStarted = 0;
  for (unsigned i = 0; i < auiCount; ++i) {
    auto context = std::make_unique<STRU_THREAD_CONTEXT>();
    context->mpArgument = apArg;
    context->mpGroup = this;
    context->miIndex = static_cast<int>(i);
    context->mstrName = MakeThreadName(context->miIndex, apName);
    context->miValue = aiValue;
    StampStartTime(context.get());

    // If pthread_create fails, both unique_ptrs free the launch record and the context, since no
    // thread received them.
    auto launch = std::make_unique<SLaunch>(SLaunch{apFunction, context.get()});
    const int iError = pthread_create(&context->mThread, &attributes, &ThreadMain, launch.get());
    if (iError != 0) {
      roomkernel::PrintDiagnostic(stderr, "CThreadGroup::Start: thread %u of \"%s\" not started: %s\n", i,
                                  apName != nullptr ? apName : "", std::strerror(iError));
      continue;
    }
    launch.release();  // the thread owns it now
    mContexts.push_back(std::move(context));
    ++uiStarted;
  }
  pthread_attr_destroy(&attributes);
  return uiStarted;
}

bool CThreadGroup::Stop() {
  std::list<std::unique_ptr<STRU_THREAD_CONTEXT>> contexts;
  {
    COAutoLock lock(&mLock);
    // A second Stop, or a Stop before any Start, returns at once.
    if (mbStopped) return true;
    mbStopped = true;
    contexts.swap(mContexts);
  }
  // Joined outside the lock, so a thread that asks the group something while
  // it winds down does not deadlock against us.
  for (auto& context : contexts) {
    if (pthread_equal(context->mThread, pthread_self())) {
      assert(false && "CThreadGroup::Stop called from a thread of its own group");
      // A thread cannot join itself; let it end on its own and keep its
      // context alive for it.
      pthread_detach(context->mThread);
      (void)context.release();
      continue;
    }
    pthread_join(context->mThread, nullptr);
  }
  return true;
}

bool CThreadGroup::IsStopped() {
  COAutoLock lock(&mLock);
  return mbStopped;
}

std::size_t CThreadGroup::ThreadCount() {
  COAutoLock lock(&mLock);
  return mContexts.size();
}
