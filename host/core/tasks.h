#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pagora {

// Runs jobs on worker threads this object owns. Stopping (or destroying) it drops the jobs not yet
// started and joins the workers, so no job outlives the state it works on.
class TaskRunner {
 public:
  explicit TaskRunner(unsigned workers);
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues a job; false (the job is destroyed unrun) once the runner is stopping.
  bool post(std::function<void()> job);
  // Drops the queued jobs and waits for the running ones. Later calls do nothing.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Requests waiting on a dialog (a file picker, a permission prompt), owned here until the dialog
// answers or the window it belongs to goes away. A dialog that never answers is dropped with its
// window, or at the latest with the host.
template <class T>
class PendingDialogs {
 public:
  using Ticket = std::uint64_t;

  Ticket add(const void* window, std::unique_ptr<T> item) {
    const Ticket t = ++last_;
    items_.emplace(t, Entry{window, std::move(item)});
    return t;
  }
  // The dialog answered: its request, or null when it was dropped meanwhile.
  std::unique_ptr<T> take(Ticket t) {
    auto it = items_.find(t);
    if (it == items_.end()) return nullptr;
    auto item = std::move(it->second.item);
    items_.erase(it);
    return item;
  }
  T* find(Ticket t) const {
    auto it = items_.find(t);
    return it == items_.end() ? nullptr : it->second.item.get();
  }
  std::vector<std::unique_ptr<T>> takeFor(const void* window) {
    std::vector<std::unique_ptr<T>> out;
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->second.window == window) {
        out.push_back(std::move(it->second.item));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  std::vector<std::unique_ptr<T>> takeAll() {
    std::vector<std::unique_ptr<T>> out;
    for (auto& [t, e] : items_) out.push_back(std::move(e.item));
    items_.clear();
    return out;
  }
  std::size_t size() const { return items_.size(); }

 private:
  struct Entry {
    const void* window;
    std::unique_ptr<T> item;
  };
  std::map<Ticket, Entry> items_;
  Ticket last_ = 0;
};

}  // namespace pagora
