// A watch that cancels a connection's transport once a time is up, unless
// the wait it guards ended first: what bounds the waits for a server that
// has stopped answering where no user can press Cancel (a logon) or where
// the user's Cancel is waiting on the server itself (a resynchronisation).
#ifndef OSTRELL_TAV_CS_WIRE_REPLY_WATCH_H
#define OSTRELL_TAV_CS_WIRE_REPLY_WATCH_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tav/cs/wire/framing.h"

namespace ostrell::wire {

class ReplyWatch {
 public:
  ReplyWatch(QvrCommConn* c, std::chrono::milliseconds limit) {
    if (c == nullptr || c->funcs.cancel == nullptr) return;
    try {
      thread_ = std::thread([this, c, limit] {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, limit, [this] { return done_; })) c->funcs.cancel(c->handle);
      });
    } catch (...) {
      // Without a thread the wait lasts as long as the server takes.
    }
  }
  ~ReplyWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ReplyWatch(const ReplyWatch&) = delete;
  ReplyWatch& operator=(const ReplyWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace ostrell::wire

#endif
