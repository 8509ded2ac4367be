#include "http.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pagora::cloud::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using ErrorCode = boost::system::error_code;

constexpr size_t kMaxTarget = 8192;  // request targets longer than this are refused (414)
// After refusing a body, what the client still sends is read and dropped (never kept) for a while, so an
// ordinary client that sends its whole body before reading sees the answer rather than a reset.
constexpr size_t kLingerBytes = 64 << 20;
constexpr int kLingerMs = 5000;
// What the parser may hold unparsed at once: the request head, and while a chunked body is read, one chunk
// line or the trailer after the last chunk. Body bytes never stay in it (they go to the route's chunk as
// they arrive), so only what a client should keep short can fill it, and a read past it fails instead of
// growing it. This is what bounds a chunk extension of any length and a trailer of millions of fields; it
// also keeps every trailer field far below the 64 KiB at which Beast's field table throws rather than
// answering, so no field length can end the process.
constexpr size_t kUnparsedBytesFactor = 2;  // times the head cap
// Connections refused for want of a slot that are answered after reading their head, and how long that
// head may take; each holds a descriptor meanwhile.
constexpr int kRefusingAtOnce = 64;
constexpr int kRefusalHeadMs = 2000;
constexpr const char* kRefusalBody = "{\"message\":\"too many connections: rate limit reached\"}";

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int64_t steadyMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One deadline per connection, re-armed for each phase. When it fires it cancels the socket's pending
// operation, which then completes with an error the session reads as a timeout. The socket stays open, so
// the session may still answer (408 for a stalled body).
class Deadline {
 public:
  explicit Deadline(tcp::socket& socket) : timer_(socket.get_executor()), state_(std::make_shared<State>()) {
    state_->socket = &socket;
  }
  ~Deadline() { state_->socket = nullptr; }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void arm(int ms) {
    state_->fired = false;
    uint64_t gen = ++state_->gen;
    timer_.expires_after(std::chrono::milliseconds(ms));
    // The handler holds the state, not the session: it may run after the session frame is gone.
    timer_.async_wait([st = state_, gen](const ErrorCode& ec) {
      if (ec || !st->socket || gen != st->gen) return;
      st->fired = true;
      ErrorCode ignored;
      // Cancelling stops only a read that is waiting. When the deadline fires just as a read has
      // completed (its handler not run yet), a composed read (Beast's async_read_header, or its body
      // reads while the parser needs more) goes on to start another, which nothing would cancel: a
      // client sending a header line now and then kept its connection for good. With the receiving
      // side shut, such a read returns what has already arrived and then end of stream.
      st->socket->shutdown(tcp::socket::shutdown_receive, ignored);
      st->socket->cancel(ignored);
    });
  }
  void disarm() {
    ++state_->gen;
    timer_.cancel();
  }
  bool fired() const { return state_->fired; }

 private:
  struct State {
    tcp::socket* socket = nullptr;
    uint64_t gen = 0;
    bool fired = false;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

struct Route {
  std::string method;
  std::regex pattern;
  Handler handler;
  StreamHandler stream;
  RouteOptions options;
};

enum class BodyEnd { Complete, TooLarge, TimedOut, Broken, Overflow };

thread_local std::string tlsUser;

// One error line on standard error for an exception nothing else handled.
void logFault(std::exception_ptr e) {
  std::string what = "unknown";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  std::string line = "{\"level\":\"error\",\"error\":\"";
  for (char c : what.substr(0, 300))
    line += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  std::fputs((line + "\"}\n").c_str(), stderr);
}

}  // namespace

void noteUser(const std::string& uid) {
  tlsUser = uid;
}

// ---- request and response helpers

bool Request::has_header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return true;
  return false;
}

std::string Request::get_header_value(const std::string& name, size_t i) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name) && i-- == 0) return v;
  return "";
}

size_t Request::get_header_value_count(const std::string& name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) ++n;
  return n;
}

bool Request::has_param(const std::string& name) const {
  return params.count(name) > 0;
}

std::string Request::get_param_value(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

bool Request::is_multipart_form_data() const {
  std::string type = get_header_value("Content-Type");
  return strncasecmp(type.c_str(), "multipart/form-data", 19) == 0;
}

void Response::set_header(const std::string& name, const std::string& value) {
  for (auto& [k, v] : headers)
    if (iequals(k, name)) {
      v = value;
      return;
    }
  headers.emplace_back(name, value);
}

std::string Response::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

void Response::set_content(std::string content, const std::string& type) {
  body = std::move(content);
  file.reset();
  set_header("Content-Type", type);
}

void Response::sendFile(const std::filesystem::path& path, const std::string& type) {
  body.clear();
  file = path;
  set_header("Content-Type", type);
}

std::string percentDecode(const std::string& s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Params parseQueryText(const std::string& text) {
  Params out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string item = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!item.empty()) {
      size_t eq = item.find('=');
      out.emplace(percentDecode(item.substr(0, eq), true),
                  eq == std::string::npos ? "" : percentDecode(item.substr(eq + 1), true));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// ---- the server

struct Server::Impl {
  explicit Impl(const Limits& l)
      : limits(l),
        ioc(std::max(1, l.ioThreads)),
        acceptor(ioc),
        workers(static_cast<size_t>(std::max(1, l.workers))),
        hashers(static_cast<size_t>(std::max(1, l.hashWorkers))) {}

  // Members go in reverse order. Sessions still open when the server stops end with the I/O context and
  // give back their connection slots then, so the slot table outlives it; the pools are joined before it
  // goes, because a handler still running refers to its session's request and response.
  Limits limits;
  std::vector<Route> routes;
  std::function<bool(const Request&, Response&)> preRouting;
  std::function<void(const Request&, Response&)> decorate;
  Writer notFound;
  std::function<void(Response&, int)> error;
  std::function<bool(std::exception_ptr, Response&)> fault;
  std::function<void(const Request&, const Response&, int64_t)> logger;
  std::mutex connMutex;
  std::unordered_map<std::string, int> perAddress;
  int connections = 0;
  // Kept-alive connections waiting for their next request, oldest first (under connMutex). Near the cap
  // these are closed first: they cost their client only a reconnect, while a refusal costs a request.
  struct IdleMark {
    tcp::socket* socket;  // read and cleared only on the session's own strand
    std::list<std::shared_ptr<IdleMark>>::iterator at;
    bool listed = false;  // under connMutex
  };
  std::list<std::shared_ptr<IdleMark>> idle;
  std::atomic<int> refusing{0};
  std::mutex hashMutex;
  int hashLoad = 0;                                      // places taken in the hashing pool
  std::unordered_map<std::string, int> hashesByAccount;  // under hashMutex, as hashLoad

  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::thread_pool workers;
  asio::thread_pool hashers;

  // Holds one of the address's connection slots for as long as the session lives.
  struct Slot {
    Impl* impl;
    std::string ip;
    Slot(Impl* i, std::string a) : impl(i), ip(std::move(a)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      std::lock_guard lock(impl->connMutex);
      --impl->connections;
      if (--impl->perAddress[ip] <= 0) impl->perAddress.erase(ip);
    }
  };

  bool takeSlot(const std::string& ip) {
    std::lock_guard lock(connMutex);
    // From nine tenths of the cap on, each new connection closes the longest-idle kept-alive one, so
    // clients that hold sockets open without using them cannot keep out those that have a request.
    if (connections >= limits.maxConnections - limits.maxConnections / 10 && !idle.empty()) {
      auto mark = idle.front();
      idle.pop_front();
      mark->listed = false;
      asio::post(mark->socket->get_executor(), [mark] {
        if (!mark->socket) return;
        ErrorCode ignored;
        mark->socket->shutdown(tcp::socket::shutdown_receive, ignored);
        mark->socket->cancel(ignored);
      });
    }
    if (connections >= limits.maxConnections) return false;
    bool proxy = trusted(ip);
    int& n = perAddress[ip];
    if (n >= limits.perAddressConnections && !proxy) {
      if (n == 0) perAddress.erase(ip);
      return false;
    }
    ++n;
    ++connections;
    return true;
  }

  bool takeHashPlace(const std::string& account) {
    std::lock_guard lock(hashMutex);
    if (hashLoad >= limits.hashWorkers + limits.hashQueue) return false;
    int& n = hashesByAccount[account];
    if (n >= limits.hashesPerAccount) return false;
    ++n;
    ++hashLoad;
    return true;
  }

  void giveHashPlace(const std::string& account) {
    std::lock_guard lock(hashMutex);
    --hashLoad;
    if (--hashesByAccount[account] <= 0) hashesByAccount.erase(account);
  }

  void writeError(Response& res, int status) {
    res = Response{};
    res.status = status;
    if (error) error(res, status);
    if (res.body.empty()) res.set_content("{\"message\":\"request refused\"}", "application/json");
  }

  const Route* match(Request& req) {
    for (const auto& r : routes) {
      std::smatch m;
      if (r.method != req.method || !std::regex_match(req.path, m, r.pattern)) continue;
      req.matches.clear();
      for (const auto& sub : m) req.matches.push_back(sub.str());
      return &r;
    }
    return nullptr;
  }

  // Runs `fn` on `pool` and resumes the session on its own executor when it is done.
  template <typename Fn>
  awaitable<void> onPool(asio::thread_pool& pool, Fn&& fn) {
    co_await asio::co_spawn(
        pool.get_executor(),
        [&]() -> awaitable<void> {
          fn();
          co_return;
        },
        use_awaitable);
  }

  void callHandler(const Route& route, const Request& req, Response& res) {
    tlsUser.clear();
    try {
      route.handler(req, res);
    } catch (...) {
      failed(res);
    }
    res.user = tlsUser;
  }

  void failed(Response& res) {
    auto e = std::current_exception();
    res = Response{};
    if (fault && fault(e, res)) return;
    logFault(e);
    writeError(res, 500);
  }

  // Reads the body into `out` as it arrives. Two clocks run: no bytes for `stallMs` ends it, and so does
  // the whole body not being in by `endsAt` (a steady-clock millisecond), however steadily it trickles, so
  // a slow sender holds its connection and what it has sent for a bounded time only.
  static awaitable<BodyEnd> readBody(tcp::socket& socket, Deadline& deadline, beast::flat_buffer& buffer,
                                     bhttp::request_parser<bhttp::buffer_body>& parser, int64_t limit,
                                     int stallMs, int64_t endsAt,
                                     const std::function<void(const char*, size_t)>& out) {
    parser.body_limit(static_cast<uint64_t>(std::max<int64_t>(limit, 0)));
    std::vector<char> chunk(64 * 1024);
    ErrorCode ec;
    while (!parser.is_done()) {
      parser.get().body().data = chunk.data();
      parser.get().body().size = chunk.size();
      int64_t left = endsAt - steadyMillis();
      if (left <= 0) co_return BodyEnd::TimedOut;
      deadline.arm(static_cast<int>(std::min<int64_t>(stallMs, left)));
      co_await bhttp::async_read_some(socket, buffer, parser, asio::redirect_error(use_awaitable, ec));
      deadline.disarm();
      if (ec == bhttp::error::need_buffer) ec = {};
      size_t got = chunk.size() - parser.get().body().size;
      if (got) out(chunk.data(), got);
      if (ec == bhttp::error::body_limit) co_return BodyEnd::TooLarge;
      if (ec == bhttp::error::buffer_overflow) co_return BodyEnd::Overflow;
      if (ec && deadline.fired()) co_return BodyEnd::TimedOut;
      if (ec) co_return BodyEnd::Broken;
    }
    co_return BodyEnd::Complete;
  }

  template <typename Body>
  static awaitable<bool> writeMessage(tcp::socket& socket, Deadline& deadline, bhttp::response<Body>& msg,
                                      int stallMs) {
    bhttp::response_serializer<Body> sr(msg);
    ErrorCode ec;
    while (!sr.is_done()) {
      deadline.arm(stallMs);
      co_await bhttp::async_write_some(socket, sr, asio::redirect_error(use_awaitable, ec));
      deadline.disarm();
      if (ec) co_return false;
    }
    co_return true;
  }

  awaitable<bool> send(tcp::socket& socket, Deadline& deadline, const Request& req, Response& res,
                       unsigned version, bool keepAlive) {
    if (decorate) decorate(req, res);
    auto fill = [&](auto& msg) {
      msg.version(version);
      msg.result(static_cast<unsigned>(res.status));
      for (const auto& [k, v] : res.headers) msg.set(k, v);
      msg.keep_alive(keepAlive);
      if (keepAlive) msg.set("Keep-Alive", "timeout=" + std::to_string(limits.idleMs / 1000));
    };
    if (res.file) {
      bhttp::response<bhttp::file_body> msg;
      ErrorCode ec;
      msg.body().open(res.file->c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        fill(msg);
        msg.prepare_payload();
        co_return co_await writeMessage(socket, deadline, msg, limits.writeStallMs);
      }
      writeError(res, 404);
    }
    bhttp::response<bhttp::string_body> msg;
    fill(msg);
    msg.body() = std::move(res.body);
    // 204 and 304 carry no body and no length.
    if (res.status != 204 && res.status != 304) msg.prepare_payload();
    co_return co_await writeMessage(socket, deadline, msg, limits.writeStallMs);
  }

  // After answering a request whose body was left unread: stop sending, then read and drop what the
  // client is still sending for a moment, so it sees the answer instead of a reset.
  static awaitable<void> linger(tcp::socket& socket, Deadline& deadline, beast::flat_buffer& buffer) {
    ErrorCode ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    buffer.clear();
    size_t dropped = 0;
    deadline.arm(kLingerMs);
    while (dropped < kLingerBytes) {
      size_t n =
          co_await socket.async_read_some(buffer.prepare(16384), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      dropped += n;
    }
    deadline.disarm();
  }

  awaitable<void> session(tcp::socket socket, std::shared_ptr<Slot> slot) {
    (void)slot;  // released when the session ends
    ErrorCode ec;
    socket.set_option(tcp::no_delay(true), ec);
    Deadline deadline(socket);
    beast::flat_buffer buffer(kUnparsedBytesFactor * limits.headerBytes);
    bool first = true;
    for (;;) {
      // Wait for the next request: a new connection has the head deadline to start, a kept-alive one the
      // idle time. Only then does the head deadline run, for the whole head at once.
      if (buffer.size() == 0) {
        std::shared_ptr<IdleMark> mark;
        if (!first) {
          mark = std::make_shared<IdleMark>(IdleMark{&socket, {}, true});
          std::lock_guard lock(connMutex);
          mark->at = idle.insert(idle.end(), mark);
        }
        deadline.arm(first ? limits.headDeadlineMs : limits.idleMs);
        size_t n =
            co_await socket.async_read_some(buffer.prepare(4096), asio::redirect_error(use_awaitable, ec));
        deadline.disarm();
        if (mark) {
          std::lock_guard lock(connMutex);
          if (mark->listed) idle.erase(mark->at);
          mark->listed = false;
          mark->socket = nullptr;
        }
        if (ec) co_return;
        buffer.commit(n);
      }
      first = false;
      int64_t started = steadyMillis();
      bhttp::request_parser<bhttp::buffer_body> parser;
      parser.header_limit(limits.headerBytes);
      parser.body_limit(boost::none);  // each route sets its own once the head is known
      deadline.arm(limits.headDeadlineMs);
      co_await bhttp::async_read_header(socket, buffer, parser, asio::redirect_error(use_awaitable, ec));
      deadline.disarm();

      Request req;
      req.remote_addr = slot->ip;
      Response res;
      if (ec) {
        // A head that is too slow, too big or not HTTP ends the connection.
        if (deadline.fired() || ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
          co_return;
        writeError(res, ec == bhttp::error::header_limit ? 431 : 400);
        res.close = true;
        co_await send(socket, deadline, req, res, 11, false);
        co_await linger(socket, deadline, buffer);
        co_return;
      }

      const auto& head = parser.get();
      req.method = std::string(head.method_string());
      req.target = std::string(head.target());
      req.path = req.target.substr(0, req.target.find('?'));
      size_t fields = 0;
      for (const auto& f : head) {
        if (++fields > limits.headerFields) break;
        req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      }
      if (auto q = req.target.find('?'); q != std::string::npos)
        req.params = parseQueryText(req.target.substr(q + 1));
      bool keepAlive = head.keep_alive();
      unsigned version = head.version();
      bool bodyPending = !parser.is_done();

      bool answered = false;
      const Route* route = nullptr;
      if (fields > limits.headerFields) {
        writeError(res, 431);
        answered = true;
      } else if (req.target.size() > kMaxTarget) {
        writeError(res, 414);
        answered = true;
      } else if (preRouting && preRouting(req, res)) {
        answered = true;
      } else if (!(route = match(req))) {
        if (notFound) notFound(res);
        res.status = 404;
        answered = true;
      } else if (route->options.admit && !route->options.admit(req, res)) {
        // Refused from the head: a client without a key or a valid token never gets to send a body
        // that would be buffered or written anywhere.
        answered = true;
      } else if (auto length = parser.content_length();
                 length && *length > static_cast<uint64_t>(route->options.maxBody)) {
        // A declared length over the cap is refused before a byte of the body is read.
        tooLarge(*route, res);
        answered = true;
      }

      if (!answered && route->stream) {
        std::unique_ptr<BodySink> sink;
        co_await onPool(workers, [&] {
          tlsUser.clear();
          try {
            sink = route->stream(req, res);
          } catch (...) {
            failed(res);
          }
          res.user = tlsUser;
        });
        if (sink) {
          if (bodyPending && iequals(req.get_header_value("Expect"), "100-continue")) {
            static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
            co_await asio::async_write(socket, asio::buffer(cont), asio::redirect_error(use_awaitable, ec));
          }
          BodyEnd end = co_await readBody(socket, deadline, buffer, parser, route->options.maxBody,
                                          limits.bodyStallMs, started + limits.bodyDeadlineMs,
                                          [&](const char* d, size_t n) { sink->write(d, n); });
          if (end == BodyEnd::Complete && trailerTooLong(parser)) end = BodyEnd::Overflow;
          if (end == BodyEnd::Complete || end == BodyEnd::TooLarge) {
            bool over = end == BodyEnd::TooLarge;
            co_await onPool(workers, [&] {
              try {
                sink->finish(over, res);
              } catch (...) {
                failed(res);
              }
            });
            if (!over) bodyPending = false;
          } else {
            writeError(res, bodyError(end));
          }
          sink.reset();
        }
      } else if (!answered) {
        if (bodyPending) {
          int64_t cap = route->options.maxBody;
          BodyEnd end = co_await readBody(socket, deadline, buffer, parser, cap, limits.bodyStallMs,
                                          started + limits.bodyDeadlineMs,
                                          [&](const char* d, size_t n) { req.body.append(d, n); });
          if (end == BodyEnd::Complete && trailerTooLong(parser)) end = BodyEnd::Overflow;
          if (end == BodyEnd::Complete)
            bodyPending = false;
          else if (end == BodyEnd::TooLarge)
            tooLarge(*route, res);
          else
            writeError(res, bodyError(end));
          answered = end != BodyEnd::Complete;
        }
        if (!answered) {
          std::optional<std::string> account =
              route->options.hashes ? route->options.hashes(req, res) : std::optional<std::string>("");
          if (!account) {
            // Refused by the route (the account's own rate) before taking a place.
          } else if (!account->empty()) {
            // Password hashing has its own few threads; a request that would wait behind too many others,
            // or whose account already holds its share, is refused now rather than left to queue. The
            // share keeps one account (or many clients aiming at one account) from filling the queue
            // that everyone's sign-ins wait in.
            if (!takeHashPlace(*account)) {
              res = Response{};
              if (route->options.busy)
                route->options.busy(res);
              else
                writeError(res, 503);
            } else {
              co_await onPool(hashers, [&] { callHandler(*route, req, res); });
              giveHashPlace(*account);
            }
          } else {
            co_await onPool(workers, [&] { callHandler(*route, req, res); });
          }
        }
      }

      bool close = res.close || !keepAlive || bodyPending;
      bool sent = co_await send(socket, deadline, req, res, version, !close);
      if (logger) logger(req, res, steadyMillis() - started);
      if (!sent) co_return;
      if (close) {
        if (bodyPending) co_await linger(socket, deadline, buffer);
        co_return;
      }
    }
  }

  static int bodyError(BodyEnd end) {
    return end == BodyEnd::TimedOut ? 408 : end == BodyEnd::Overflow ? 431 : 400;
  }

  // A chunked body may end with trailer fields; together with the head's they stay within the head's
  // field cap (their bytes are already bounded by the unparsed-bytes cap).
  bool trailerTooLong(const bhttp::request_parser<bhttp::buffer_body>& parser) const {
    size_t all = 0;
    for (auto it = parser.get().begin(); it != parser.get().end(); ++it)
      if (++all > limits.headerFields) return true;
    return false;
  }

  void tooLarge(const Route& route, Response& res) {
    res = Response{};
    res.status = 413;
    if (route.options.tooLarge)
      route.options.tooLarge(res);
    else
      writeError(res, 413);
    res.status = 413;
    res.close = true;
  }

  static const std::string& plainRefusal() {
    static const std::string body = kRefusalBody;
    static const std::string refusal =
        "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    return refusal;
  }

  // Answers a connection that found no slot: 429 after its head (within a short deadline), then closes.
  awaitable<void> refuse(tcp::socket socket) {
    Deadline deadline(socket);
    beast::flat_buffer buffer(kUnparsedBytesFactor * limits.headerBytes);
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(limits.headerBytes);
    ErrorCode ec;
    deadline.arm(kRefusalHeadMs);
    co_await bhttp::async_read_header(socket, buffer, parser, asio::redirect_error(use_awaitable, ec));
    deadline.disarm();
    if (ec) {
      // No head in time (or none that parses): the plain answer, without CORS.
      co_await asio::async_write(socket, asio::buffer(plainRefusal()),
                                 asio::redirect_error(use_awaitable, ec));
      co_return;
    }
    Request req;
    req.method = std::string(parser.get().method_string());
    size_t fields = 0;
    for (const auto& f : parser.get()) {
      if (++fields > limits.headerFields) break;
      req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    Response res;
    res.status = 429;
    res.set_header("Retry-After", "1");
    res.set_content(kRefusalBody, "application/json");
    res.close = true;
    co_await send(socket, deadline, req, res, parser.get().version(), false);
    if (!parser.is_done()) co_await linger(socket, deadline, buffer);
  }

  bool trusted(const std::string& ip) const {
    return std::find(limits.trustedProxies.begin(), limits.trustedProxies.end(), ip) !=
           limits.trustedProxies.end();
  }

  awaitable<void> acceptLoop() {
    for (;;) {
      ErrorCode ec;
      tcp::socket socket(asio::make_strand(ioc));
      co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors or a transient failure: pause instead of spinning.
        asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      std::string ip = socket.remote_endpoint(ec).address().to_string();
      if (ec) continue;
      if (!takeSlot(ip)) {
        // Too many connections from this address (or in all). A few refusals at a time read the request
        // head, so the answer carries the CORS headers a browser needs to show it; past that the answer
        // is written at once without them.
        if (refusing.fetch_add(1) < kRefusingAtOnce) {
          auto ex = socket.get_executor();
          asio::co_spawn(ex, refuse(std::move(socket)), [this](std::exception_ptr e) {
            refusing.fetch_sub(1);
            if (e) logFault(e);
          });
          continue;
        }
        refusing.fetch_sub(1);
        socket.non_blocking(true, ec);
        asio::write(socket, asio::buffer(plainRefusal()), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        continue;
      }
      auto slot = std::make_shared<Slot>(this, ip);
      auto ex = socket.get_executor();
      // Whatever a session throws ends that session (its socket closes and its slot is given back) and is
      // logged; it never reaches the I/O threads.
      asio::co_spawn(ex, session(std::move(socket), std::move(slot)), [](std::exception_ptr e) {
        if (e) logFault(e);
      });
    }
  }
};

Server::Server(const Limits& limits) : impl_(std::make_unique<Impl>(limits)) {}
Server::~Server() = default;

void Server::Get(const std::string& p, Handler h, RouteOptions o) {
  impl_->routes.push_back({"GET", std::regex(p), std::move(h), nullptr, std::move(o)});
}
void Server::Post(const std::string& p, Handler h, RouteOptions o) {
  impl_->routes.push_back({"POST", std::regex(p), std::move(h), nullptr, std::move(o)});
}
void Server::Put(const std::string& p, Handler h, RouteOptions o) {
  impl_->routes.push_back({"PUT", std::regex(p), std::move(h), nullptr, std::move(o)});
}
void Server::Patch(const std::string& p, Handler h, RouteOptions o) {
  impl_->routes.push_back({"PATCH", std::regex(p), std::move(h), nullptr, std::move(o)});
}
void Server::Delete(const std::string& p, Handler h, RouteOptions o) {
  impl_->routes.push_back({"DELETE", std::regex(p), std::move(h), nullptr, std::move(o)});
}
void Server::PostStream(const std::string& p, StreamHandler h, RouteOptions o) {
  impl_->routes.push_back({"POST", std::regex(p), nullptr, std::move(h), std::move(o)});
}

void Server::setPreRouting(std::function<bool(const Request&, Response&)> fn) {
  impl_->preRouting = std::move(fn);
}
void Server::setDecorate(std::function<void(const Request&, Response&)> fn) {
  impl_->decorate = std::move(fn);
}
void Server::setNotFound(Writer fn) {
  impl_->notFound = std::move(fn);
}
void Server::setError(std::function<void(Response&, int)> fn) {
  impl_->error = std::move(fn);
}
void Server::setFault(std::function<bool(std::exception_ptr, Response&)> fn) {
  impl_->fault = std::move(fn);
}
void Server::setLogger(std::function<void(const Request&, const Response&, int64_t)> fn) {
  impl_->logger = std::move(fn);
}

bool Server::listen(const std::string& host, int port) {
  ErrorCode ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return false;
  tcp::endpoint ep(address, static_cast<unsigned short>(port));
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  // The kernel's largest backlog: a burst of clients waits in the queue instead of retrying SYNs.
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  return !ec;
}

int Server::port() const {
  ErrorCode ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void Server::run() {
  asio::co_spawn(impl_->ioc, impl_->acceptLoop(), asio::detached);
  // A handler that throws out of run() (a fault inside a composed read or write, outside any session's
  // frame) is logged and the thread goes back to serving: one connection's fault never ends the process.
  auto serve = [this] {
    for (;;) {
      try {
        impl_->ioc.run();
        return;
      } catch (...) {
        logFault(std::current_exception());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < impl_->limits.ioThreads; ++i) threads.emplace_back(serve);
  serve();
  for (auto& t : threads) t.join();
  impl_->workers.join();
  impl_->hashers.join();
}

void Server::stop() {
  asio::post(impl_->ioc, [this] {
    ErrorCode ec;
    impl_->acceptor.close(ec);
    impl_->ioc.stop();
  });
}

}  // namespace pagora::cloud::http
