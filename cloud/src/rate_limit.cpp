/*
 * Keeps a token bucket per string key under one mutex. take and peek both refill a bucket for the
 * time since it was last touched, capped at capacity, and only take spends a token. A new key
 * starts full, and about once a minute buckets idle for over an hour are erased.
 */
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

#include "crypto.h"

namespace pagora::cloud {

int64_t RateLimiter::take(const std::string& key, double capacity, int64_t periodMs) {
  return settle(key, capacity, periodMs, true);
}

int64_t RateLimiter::peek(const std::string& key, double capacity, int64_t periodMs) {
  return settle(key, capacity, periodMs, false);
}

int64_t RateLimiter::settle(const std::string& key, double capacity, int64_t periodMs, bool take) {
  int64_t now = nowMillis();
  double perMs = capacity / static_cast<double>(periodMs);
  std::lock_guard lock(m_);
  if (now - lastSweep_ > 60000) {
    // Full buckets carry no information; drop them so the map stays small.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      if (now - it->second.at > 3600000)
        it = buckets_.erase(it);
      else
        ++it;
    }
    lastSweep_ = now;
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{capacity, now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(capacity, b.tokens + static_cast<double>(now - b.at) * perMs);
    b.at = now;
  }
  if (b.tokens >= 1.0) {
    if (take) b.tokens -= 1.0;
    return 0;
  }
  // Returns the seconds until one whole token, rounded up: capacity 10 over 2000 ms refills 0.005
  // a ms, so 0.4 tokens needs 120 ms, which gives 1.
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1.0 - b.tokens) / perMs / 1000.0)));
}

}  // namespace pagora::cloud
