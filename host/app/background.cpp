/*
 * Runs a job on the worker pool, turns a thrown FsError or std::exception into an error reply, and
 * posts the reply to the main-thread queue for done.
 */
#include "background.h"

#include <exception>

#include "files.h"

namespace pagora {

void Background::run(std::function<Reply()> work, std::function<void(Reply)> done) {
  workers_.post([this, work = std::move(work), done = std::move(done)]() mutable {
    // The placeholder is always overwritten, by the job's result or by one of the error replies.
    Reply reply = Reply::json("null");
    try {
      reply = work();
    } catch (const FsError& e) {
      reply = Reply::error(e.what(), e.name());
    } catch (const std::exception& e) {
      reply = Reply::error(e.what());
    }
    mainQueue_.post([done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
  });
}

}  // namespace pagora
