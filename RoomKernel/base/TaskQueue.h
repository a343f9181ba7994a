#pragma once

#include <deque>
#include <memory>
#include <tuple>
#include <utility>

#include "RoomKernel/base/Lock.h"

// Work handed from a network thread to the thread that runs the queue (the
// client's main thread). A task is run at most once and deleted right after.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;
};

class CancelableTask : public Task {
 public:
  virtual void Cancel() = 0;
};

// Frees a buffer that earlier tasks in the same queue borrowed. Posted right
// behind the task that reads the buffer, so the buffer lives exactly as long
// as that task needs it.
template <typename T>
class DeleteTask final : public CancelableTask {
 public:
  explicit DeleteTask(T* apBuffer) : mpBuffer(apBuffer) {}
  ~DeleteTask() override { delete[] mpBuffer; }
  void Run() override {
    delete[] mpBuffer;
    mpBuffer = nullptr;
  }
  // Forgets the buffer without freeing it: its owner has changed.
  void Cancel() override { mpBuffer = nullptr; }

 private:
  T* mpBuffer;
};

// Calls a member function of `T` with stored arguments. A null target makes
// `Run` a no-op. The target must outlive the task (the kernels own the queue
// that holds their tasks).
template <typename T, typename Method, typename... Args>
class RunnableMethod final : public CancelableTask {
 public:
  RunnableMethod(T* apTarget, Method apMethod, Args... aArgs)
      : mpTarget(apTarget), mpMethod(apMethod), mArgs(std::move(aArgs)...) {}
  void Run() override {
    if (mpTarget == nullptr) return;
    std::apply([this](auto&... aArgs) { (mpTarget->*mpMethod)(aArgs...); }, mArgs);
  }
  void Cancel() override {}

 private:
  T* mpTarget;
  Method mpMethod;
  std::tuple<Args...> mArgs;
};

// Builds a task that calls `(apTarget->*apMethod)(aArgs...)` when run. The
// arguments are stored by value and passed to the method as lvalues.
template <typename T, typename Method, typename... Args>
std::unique_ptr<CancelableTask> NewRunnableMethod(T* apTarget, Method apMethod, Args... aArgs) {
  return std::make_unique<RunnableMethod<T, Method, Args...>>(apTarget, apMethod,
                                                              std::move(aArgs)...);
}

// A lock-guarded FIFO of tasks. Any thread may `Push`; one thread at a time
// calls `Run`, which runs every task queued before it started, in order.
class TaskQueue final : public Task {
 public:
  TaskQueue() = default;
  ~TaskQueue() override;  // deletes pending tasks without running them
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // The queue owns `apTask` from here on. A null task is ignored.
  void Push(Task* apTask);
  void Push(std::unique_ptr<Task> apTask) { Push(apTask.release()); }
  template <typename U>
  void Push(std::unique_ptr<U> apTask) { Push(static_cast<Task*>(apTask.release())); }

  // Runs the tasks queued so far, outside the lock, deleting each after it
  // ran. Tasks pushed meanwhile (also by a running task) wait for the next run.
  void Run() override;
  // Deletes every queued task without running it.
  void Clear();
  bool IsEmpty();

 private:
  COCriticalSection mLock;
  std::deque<std::unique_ptr<Task>> mTasks;  // guarded by mLock
};
