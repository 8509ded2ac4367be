#pragma once
// In-memory token buckets keyed by a class and a subject (address, user, e-mail).
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pagora::cloud {

class RateLimiter {
 public:
  // Takes one token from the bucket `key` holding `capacity` tokens refilled over `periodMs`.
  // Returns 0 when allowed, otherwise the seconds to wait.
  int64_t take(const std::string& key, double capacity, int64_t periodMs);
  // The same answer without taking the token: for a limit counted only once the action has happened.
  int64_t peek(const std::string& key, double capacity, int64_t periodMs);

 private:
  int64_t settle(const std::string& key, double capacity, int64_t periodMs, bool take);
  struct Bucket {
    double tokens;
    int64_t at;
  };
  std::mutex m_;
  std::unordered_map<std::string, Bucket> buckets_;
  int64_t lastSweep_ = 0;
};

}  // namespace pagora::cloud
