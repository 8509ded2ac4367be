#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace pagora {

// Work that threads hand back to the main thread (replies to send, windows to touch). Whatever
// has not run when the queue is destroyed is dropped, not left behind in the main loop.
class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Any thread.
  void post(std::function<void()> fn);

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  guint source_ = 0;
};

}  // namespace pagora
