#include "server.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "context.h"
#include "crypto.h"
#include "maintenance.h"

namespace pagora::cloud {
namespace {

thread_local std::string tlsUser;
thread_local int64_t tlsStart = 0;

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

void noteUser(const std::string& uid) {
  tlsUser = uid;
}
std::string notedUser() {
  return tlsUser;
}

Caller authenticate(const Context& ctx, const httplib::Request& req) {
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

bool requireApiKey(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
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

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::optional<nlohmann::json> parseBody(const std::string& body) {
  std::vector<std::set<std::string>> keys;
  bool bad = false;
  auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (depth > 16) bad = true;
    if (ev == E::object_start)
      keys.emplace_back();
    else if (ev == E::object_end && !keys.empty())
      keys.pop_back();
    else if (ev == E::key && !keys.empty() && parsed.is_string() &&
             !keys.back().insert(parsed.get<std::string>()).second)
      bad = true;
    return true;
  };
  nlohmann::json j = nlohmann::json::parse(body, cb, false);
  if (bad || j.is_discarded()) return std::nullopt;
  return j;
}

std::string clientIp(const httplib::Request& req) {
  return req.remote_addr;
}

int64_t rateLimit(Context& ctx, const std::string& key, double capacity, int64_t periodMs) {
  return ctx.limiter.take(key, capacity, periodMs);
}

int runServer(const Config& config) {
  Context ctx;
  ctx.config = config;
  std::filesystem::path data(config.dataDir);
  ctx.objectsDir = data / "objects";
  ctx.tmpDir = data / "tmp";
  ctx.outboxDir = data / "outbox";
  // The data directory holds password hashes, sessions and documents: the server's user only.
  std::filesystem::create_directories(data);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  for (const auto& d : {ctx.objectsDir / "files", ctx.tmpDir, ctx.outboxDir})
    std::filesystem::create_directories(d);
  // Half-written uploads from an earlier run are never referenced; clear them.
  for (const auto& e : std::filesystem::directory_iterator(ctx.tmpDir)) std::filesystem::remove(e.path());
  ctx.db = openSqlite((data / "pagora-cloud.db").string());
  ctx.db->migrate();
  if (int64_t swept = sweepUnrecordedFiles(*ctx.db, ctx.objectsDir / "files"))
    std::cerr << nlohmann::json({{"level", "info"}, {"unrecordedFilesRemoved", swept}}).dump() + "\n";

  httplib::Server server;
  int threads = config.limits.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server.set_payload_max_length(static_cast<size_t>(config.limits.objectBytes + 1024 * 1024));
  server.set_read_timeout(config.limits.readTimeoutSeconds, 0);
  server.set_write_timeout(15, 0);
  server.set_keep_alive_timeout(10);

  server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    tlsUser.clear();
    tlsStart = nowMillis();
    std::string origin = req.get_header_value("Origin");
    bool allowed = !origin.empty() && originAllowed(ctx.config, origin);
    if (!origin.empty()) res.set_header("Vary", "Origin");
    if (allowed) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Expose-Headers", kExposeHeaders);
    }
    if (req.method == "OPTIONS") {
      if (allowed) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
        res.set_header("Access-Control-Max-Age", "600");
      }
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.target.size() > 8192) {
      sendJson(res, 414, {{"message", "URI too long"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) {
      res.set_header("Connection", "close");
      sendJson(res, 413,
               {{"statusCode", "413"},
                {"error", "Payload too large"},
                {"message", "The object exceeded the maximum allowed size"}});
    } else if (res.status == 404) {
      sendJson(res, 404, {{"message", "no route matched with those values"}});
    } else if (res.status >= 400) {
      sendJson(res, res.status, {{"message", "bad request"}, {"code", std::to_string(res.status)}});
    }
    (void)req;
  });

  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    nlohmann::json line = {{"level", "error"}, {"error", what}};
    std::cerr << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    sendJson(res, 500, {{"message", "internal server error"}, {"code", "500"}});
  });

  // One line per request: route class, status, duration, user. Never the query (it can hold tokens).
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    nlohmann::json line = {{"t", nowIso()},
                           {"method", req.method},
                           {"route", routeClass(req.path)},
                           {"status", res.status},
                           {"ms", tlsStart ? nowMillis() - tlsStart : 0},
                           {"user", tlsUser}};
    std::cerr << line.dump() + "\n";
  });

  registerAuth(server, ctx);
  registerRest(server, ctx);
  registerStorage(server, ctx);

  // SIGINT and SIGTERM are taken by one waiting thread, which stops the server cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> done{false};
  // The same thread runs the housekeeping once a minute.
  std::thread waiter([&] {
    timespec tick{0, 200 * 1000 * 1000};
    int64_t lastMaintenance = 0;
    while (!done) {
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
        server.stop();
        return;
      }
      if (nowMillis() - lastMaintenance >= 60000) {
        lastMaintenance = nowMillis();
        try {
          auto r = runMaintenance(*ctx.db, ctx.objectsDir / "files", lastMaintenance);
          if (r.filesPurged || r.foldersPurged || r.objectsRemoved)
            std::cerr << nlohmann::json({{"level", "info"},
                                         {"maintenance",
                                          {{"filesPurged", r.filesPurged},
                                           {"foldersPurged", r.foldersPurged},
                                           {"objectsRemoved", r.objectsRemoved}}}})
                                 .dump() +
                             "\n";
        } catch (const std::exception& e) {
          std::cerr << nlohmann::json({{"level", "error"}, {"maintenance", e.what()}})
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
        }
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
  if (!server.bind_to_port(config.host.c_str(), config.port)) {
    std::cerr << "pagora-cloud: cannot listen on " << config.host << ":" << config.port << "\n";
    return 1;
  }
  std::cerr << nlohmann::json({{"level", "info"},
                               {"listening", config.host + ":" + std::to_string(config.port)},
                               {"dev", config.dev}})
                       .dump() +
                   "\n";
  server.listen_after_bind();
  return 0;
}

}  // namespace pagora::cloud
