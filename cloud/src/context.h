#pragma once
// What every request handler shares: configuration, database, rate limits, and request helpers.
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "config.h"
#include "db.h"
#include "http.h"
#include "jwt.h"
#include "rate_limit.h"

namespace pagora::cloud {

struct Context {
  Config config;
  std::unique_ptr<Db> db;
  RateLimiter limiter;
  std::filesystem::path objectsDir, tmpDir, outboxDir;
  bool sharedDatabase = false;  // other server processes may use the same database and objects
  // Each account's uploads in flight, and the bytes they may still add to its stored objects (its quota
  // counts them).
  struct Uploads {
    int count = 0;
    int64_t bytes = 0;
  };
  std::mutex uploadsMutex;
  std::unordered_map<std::string, Uploads> uploading;
};

// Who is calling: the anonymous role (no bearer, or the publishable key as bearer) or a user.
struct Caller {
  bool anonymous = true;
  bool invalid = false;  // a bearer was sent but is not a valid token
  JwtError error = JwtError::None;
  std::string uid;
  nlohmann::json claims;
};

Caller authenticate(const Context& ctx, const http::Request& req);
// The `apikey` header must be the publishable key. Writes a 401 and returns false otherwise.
bool requireApiKey(const Context& ctx, const http::Request& req, http::Response& res);
void sendJson(http::Response& res, int status, const nlohmann::json& body);
// Parses a JSON body, refusing duplicate keys and anything deeper than a few levels (the parser stops there).
std::optional<nlohmann::json> parseBody(const std::string& body);
// The client's address: the peer's, or with a trusted proxy as the peer, the address it forwarded for.
std::string clientIp(const Context& ctx, const http::Request& req);
// Seconds to wait, or 0. Writes nothing.
int64_t rateLimit(Context& ctx, const std::string& key, double capacity, int64_t periodMs);

// The user id of the request being handled on this thread, for the request log.
using http::noteUser;

void registerAuth(http::Server& server, Context& ctx);
void registerRest(http::Server& server, Context& ctx);
void registerStorage(http::Server& server, Context& ctx);

}  // namespace pagora::cloud
