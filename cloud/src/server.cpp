#include "server.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "context.h"
#include "crypto.h"
#include "json_limit.h"
#include "maintenance.h"

namespace pagora::cloud {
namespace {

const char* kAllowHeaders =
    "authorization, apikey, content-type, x-client-info, x-supabase-api-version, accept-profile, "
    "content-profile, prefer, x-upsert, cache-control, x-retry-count, range, anthropic-version, "
    "anthropic-beta, anthropic-dangerous-direct-browser-access, x-stainless-retry-count, "
    "x-stainless-timeout, x-stainless-lang, x-stainless-package-version, x-stainless-os, x-stainless-arch, "
    "x-stainless-runtime, x-stainless-runtime-version, x-stainless-helper-method";
const char* kExposeHeaders =
    "x-supabase-api-version, content-range, content-length, content-disposition, request-id, retry-after, "
    "retry-after-ms, x-should-retry";

std::string routeClass(const std::string& path) {
  for (const char* p : {"/auth/v1/token", "/auth/v1", "/rest/v1/rpc", "/rest/v1", "/storage/v1", "/__dev"})
    if (path.rfind(p, 0) == 0) return p;
  return "other";
}

}  // namespace

Caller authenticate(const Context& ctx, const http::Request& req) {
  Caller c;
  std::string auth = req.get_header_value("Authorization");
  if (auth.size() < 7 || strncasecmp(auth.c_str(), "Bearer ", 7) != 0) return c;
  std::string token = auth.substr(7);
  if (token.empty() || constantTimeEqual(token, ctx.config.publishableKey)) return c;
  JwtResult r = verifyJwt(token, ctx.config.jwtSecret, nowSeconds(), "authenticated");
  if (!r.ok()) {
    c.invalid = true;
    c.error = r.error;
    return c;
  }
  c.anonymous = false;
  c.uid = r.claims["sub"].get<std::string>();
  c.claims = std::move(r.claims);
  noteUser(c.uid);
  return c;
}

bool requireApiKey(const Context& ctx, const http::Request& req, http::Response& res) {
  std::string key = req.get_header_value("apikey");
  if (key.empty()) {
    sendJson(res, 401, {{"message", "No API key found in request"}});
    return false;
  }
  if (!constantTimeEqual(key, ctx.config.publishableKey)) {
    sendJson(res, 401, {{"message", "Invalid API key"}});
    return false;
  }
  return true;
}

void sendJson(http::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::optional<nlohmann::json> parseBody(const std::string& body) {
  return parseJsonLimited(body);
}

std::string clientIp(const Context& ctx, const http::Request& req) {
  const auto& proxies = ctx.config.trustedProxies;
  auto trusted = [&](const std::string& ip) {
    return std::find(proxies.begin(), proxies.end(), ip) != proxies.end();
  };
  if (!trusted(req.remote_addr)) return req.remote_addr;
  // Each proxy appends the address it took the request from. Walking from the right, the first address
  // that is not one of ours is the client; anything left of it the client could have written itself.
  std::vector<std::string> hops;
  for (size_t i = 0, n = req.get_header_value_count("X-Forwarded-For"); i < n; ++i) {
    std::stringstream list(req.get_header_value("X-Forwarded-For", i));
    std::string hop;
    while (std::getline(list, hop, ',')) {
      size_t a = hop.find_first_not_of(" \t"), b = hop.find_last_not_of(" \t");
      hops.push_back(a == std::string::npos ? "" : hop.substr(a, b - a + 1));
    }
  }
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(*it, ec);
    if (ec) break;  // not an address: believe nothing further left
    std::string ip = address.to_string();
    if (!trusted(ip)) return ip;
  }
  return req.remote_addr;
}

int64_t rateLimit(Context& ctx, const std::string& key, double capacity, int64_t periodMs) {
  return ctx.limiter.take(key, capacity, periodMs);
}

namespace {

// A name for this data directory, kept across restarts, so each server process has an upload folder of its
// own inside a shared object directory and clears only its own leftovers at start.
std::string instanceName(const std::filesystem::path& data) {
  std::filesystem::path file = data / "instance-id";
  std::ifstream in(file);
  std::string id;
  if (in && std::getline(in, id) && isUuid(id)) return id;
  id = newUuid();
  std::ofstream(file, std::ios::trunc) << id << "\n";
  return id;
}

void logLine(const nlohmann::json& line) {
  std::cerr << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The connection caps, from the settings and from the descriptors the process may open. The soft limit is
// raised to the hard one first (it is often 1,024, which a few hundred slow clients would use up, and then
// accept() and every upload's file fail). Each connection may hold two descriptors (its socket and an
// object file being written or sent); the database and the process keep `reserved` plus a margin. The
// per-address cap stays a small share of the total, so a few addresses cannot fill it.
void sizeConnectionCaps(const Config& config, http::Limits& limits, int reserved) {
  rlimit fds{};
  if (::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &fds);
    ::getrlimit(RLIMIT_NOFILE, &fds);
  }
  int64_t room = fds.rlim_cur == RLIM_INFINITY ? INT32_MAX : static_cast<int64_t>(fds.rlim_cur);
  room = std::max<int64_t>(16, (room - reserved - 64) / 2);
  limits.maxConnections = static_cast<int>(std::min<int64_t>(config.limits.maxConnections, room));
  limits.perAddressConnections =
      std::max(1, std::min(config.limits.connectionsPerClient, limits.maxConnections / 16));
  logLine({{"level", "info"},
           {"descriptors", static_cast<int64_t>(fds.rlim_cur == RLIM_INFINITY ? -1 : fds.rlim_cur)},
           {"maxConnections", limits.maxConnections},
           {"connectionsPerClient", limits.perAddressConnections}});
}

}  // namespace

int runServer(const Config& config) {
  // SIGINT and SIGTERM are taken by one waiting thread, which stops the server cleanly. They are blocked
  // before any thread starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  Context ctx;
  ctx.config = config;
  std::filesystem::path data(config.dataDir);
  // The data directory holds password hashes, sessions and documents: the server's user only.
  std::filesystem::create_directories(data);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  ctx.objectsDir = config.objectsDir.empty() ? data / "objects" : std::filesystem::path(config.objectsDir);
  // Uploads are written beside the objects so that link() can put them in place (same file system).
  ctx.tmpDir = ctx.objectsDir / "uploads" / instanceName(data);
  ctx.outboxDir = data / "outbox";
  for (const auto& d : {ctx.objectsDir / "files", ctx.tmpDir, ctx.outboxDir})
    std::filesystem::create_directories(d);
  // Half-written uploads of this process's earlier run are never referenced; clear them.
  for (const auto& e : std::filesystem::directory_iterator(ctx.tmpDir)) std::filesystem::remove(e.path());

  ctx.sharedDatabase = !config.database.empty();
  ctx.db = ctx.sharedDatabase
               ? openPostgres(config.database, config.limits.threads + config.limits.hashThreads + 4)
               : openSqlite((data / "pagora-cloud.db").string());
  ctx.db->migrate();
  // With one database of its own no upload can be in flight now; with a shared one another process may be
  // between placing a file and recording it, so only files older than the grace period go.
  if (int64_t swept = sweepUnrecordedFiles(*ctx.db, ctx.objectsDir / "files",
                                           ctx.sharedDatabase ? kUnrecordedGraceMs : 0))
    logLine({{"level", "info"}, {"unrecordedFilesRemoved", swept}});

  http::Limits limits;
  limits.headDeadlineMs = config.limits.headTimeoutSeconds * 1000;
  limits.bodyStallMs = config.limits.readTimeoutSeconds * 1000;
  limits.bodyDeadlineMs = config.limits.bodyTimeoutSeconds * 1000;
  sizeConnectionCaps(config, limits,
                     ctx.sharedDatabase ? config.limits.threads + config.limits.hashThreads + 4 : 8);
  limits.trustedProxies = config.trustedProxies;
  limits.workers = config.limits.threads;
  limits.hashWorkers = config.limits.hashThreads;
  limits.hashQueue = config.limits.hashQueue;
  limits.hashesPerAccount = config.limits.hashesPerAccount;
  http::Server server(limits);

  server.setPreRouting([](const http::Request& req, http::Response& res) {
    if (req.method != "OPTIONS") return false;
    res.status = 204;
    return true;
  });
  // CORS on every answer, the preflight's included. Allow-Headers names authorization itself: the
  // wildcard does not cover it.
  server.setDecorate([&ctx](const http::Request& req, http::Response& res) {
    std::string origin = req.get_header_value("Origin");
    if (origin.empty()) return;
    res.set_header("Vary", "Origin");
    if (!originAllowed(ctx.config, origin)) return;
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Expose-Headers", kExposeHeaders);
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
      res.set_header("Access-Control-Max-Age", "600");
    }
  });
  server.setNotFound([](http::Response& res) {
    sendJson(res, 404, {{"message", "no route matched with those values"}});
  });
  server.setError([](http::Response& res, int status) {
    if (status == 413)
      sendJson(res, 413,
               {{"statusCode", "413"},
                {"error", "Payload too large"},
                {"message", "The object exceeded the maximum allowed size"}});
    else if (status == 500)
      sendJson(res, 500, {{"message", "internal server error"}, {"code", "500"}});
    else if (status == 408)
      sendJson(res, 408, {{"message", "request timed out"}, {"code", "408"}});
    else if (status == 414)
      sendJson(res, 414, {{"message", "URI too long"}, {"code", "414"}});
    else if (status == 431)
      sendJson(res, 431, {{"message", "request header fields too large"}, {"code", "431"}});
    else
      sendJson(res, status, {{"message", "bad request"}, {"code", std::to_string(status)}});
  });
  // A database that cannot be reached (restarting, or a connection cut) is worth a retry: 503 with
  // Retry-After, which the clients retry, instead of a 500 they report.
  server.setFault([](std::exception_ptr e, http::Response& res) {
    try {
      std::rethrow_exception(e);
    } catch (const DbError& d) {
      if (d.kind != DbError::Kind::Unavailable) return false;
    } catch (...) {
      return false;
    }
    res.set_header("Retry-After", "1");
    sendJson(res, 503, {{"message", "the database is reconnecting, try again"}, {"code", "503"}});
    return true;
  });
  // One line per request: route class, status, duration, user. Never the query (it can hold tokens).
  server.setLogger([](const http::Request& req, const http::Response& res, int64_t ms) {
    logLine({{"t", nowIso()},
             {"method", req.method},
             {"route", routeClass(req.path)},
             {"status", res.status},
             {"ms", ms},
             {"user", res.user}});
  });

  registerAuth(server, ctx);
  registerRest(server, ctx);
  registerStorage(server, ctx);

  if (!server.listen(config.host, config.port)) {
    std::cerr << "pagora-cloud: cannot listen on " << config.host << ":" << config.port << "\n";
    return 1;
  }

  std::atomic<bool> done{false};
  std::string holder = newUuid();
  // The same thread runs the housekeeping once a minute; with several processes on one database, one of
  // them at a time (a lease row decides which).
  std::thread waiter([&] {
    timespec tick{0, 200 * 1000 * 1000};
    int64_t lastMaintenance = 0, lastSweep = nowMillis();
    while (!done) {
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
        server.stop();
        return;
      }
      if (nowMillis() - lastMaintenance < 60000) continue;
      lastMaintenance = nowMillis();
      try {
        if (!takeMaintenanceLease(*ctx.db, holder, lastMaintenance)) continue;
        auto r = runMaintenance(*ctx.db, ctx.objectsDir / "files", lastMaintenance,
                                config.limits.uncommittedObjectMinutes * 60000LL);
        // Walking every object file is slow on a big store: hourly is soon enough for leftovers.
        if (ctx.sharedDatabase && lastMaintenance - lastSweep >= 3600 * 1000) {
          lastSweep = lastMaintenance;
          r.objectsRemoved += sweepUnrecordedFiles(*ctx.db, ctx.objectsDir / "files", kUnrecordedGraceMs);
        }
        if (r.filesPurged || r.foldersPurged || r.objectsRemoved)
          logLine({{"level", "info"},
                   {"maintenance",
                    {{"filesPurged", r.filesPurged},
                     {"foldersPurged", r.foldersPurged},
                     {"objectsRemoved", r.objectsRemoved}}}});
      } catch (const std::exception& e) {
        logLine({{"level", "error"}, {"maintenance", e.what()}});
      }
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& t;
    ~Join() {
      done = true;
      t.join();
    }
  } join{done, waiter};
  logLine({{"level", "info"},
           {"listening", config.host + ":" + std::to_string(server.port())},
           {"database", ctx.sharedDatabase ? "postgresql" : "sqlite"},
           {"dev", config.dev}});
  server.run();
  return 0;
}

}  // namespace pagora::cloud
