#include "RoomKernel/base/TaskQueue.h"

TaskQueue::~TaskQueue() { Clear(); }

void TaskQueue::Push(Task* apTask) {
  if (apTask == nullptr) return;
  std::unique_ptr<Task> task(apTask);
  COAutoLock lock(&mLock);
  mTasks.push_back(std::move(task));
}

void TaskQueue::Run() {
  std::deque<std::unique_ptr<Task>> pending;
  {
    // Held only for the exchange, so posting threads never wait for tasks.
    COAutoLock lock(&mLock);
    pending.swap(mTasks);
  }
  while (!pending.empty()) {
    std::unique_ptr<Task> task = std::move(pending.front());
    pending.pop_front();
    task->Run();
  }
}

void TaskQueue::Clear() {
  std::deque<std::unique_ptr<Task>> dropped;
  {
    COAutoLock lock(&mLock);
    dropped.swap(mTasks);
  }
  // Destroyed outside the lock: a task's destructor may post to this queue.
}

bool TaskQueue::IsEmpty() {
  COAutoLock lock(&mLock);
  return mTasks.empty();
}
