#pragma once

#include <functional>

#include "launch.h"
#include "main_queue.h"
#include "tasks.h"

namespace pagora {

// Work kept off the main thread (file reads and writes, the launch file): each job runs on one of
// the host's worker threads, and its reply goes to `done` back on the main thread.
class Background {
 public:
  // A job that throws answers with the error's text (and its name, for file errors).
  void run(std::function<Reply()> work, std::function<void(Reply)> done);
  // Drops the jobs not yet started and waits for the running ones; later jobs are dropped
  // unanswered. Replies not yet delivered are dropped with the object.
  void stop() { workers_.stop(); }

 private:
  MainThreadQueue mainQueue_;
  // Declared last so it goes first: workers are joined before the queue they post to is gone.
  TaskRunner workers_{2};
};

}  // namespace pagora
