/*
 * Hands functions from any thread to the main loop: post queues them and adds an idle source only
 * when none is pending, and drain runs each whole batch.
 */
#include "main_queue.h"

namespace pagora {

MainThreadQueue::~MainThreadQueue() {
  // Filled under the lock but destroyed after it is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (source_) g_source_remove(source_);
    source_ = 0;
    dropped.swap(items_);
  }
}

void MainThreadQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(fn));
  if (!source_) source_ = g_idle_add(&MainThreadQueue::drain, this);
}

gboolean MainThreadQueue::drain(gpointer p) {
  auto* self = static_cast<MainThreadQueue*>(p);
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(self->mutex_);
    ready.swap(self->items_);
    self->source_ = 0;
  }
  for (auto& fn : ready) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace pagora
