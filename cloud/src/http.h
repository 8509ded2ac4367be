#pragma once
// The server's HTTP layer. Connections are asynchronous (Boost.Beast over Asio) on a few I/O threads, so a
// slow or idle client costs a little memory and no thread; handlers run on a worker pool, and password
// hashing on a small pool of its own so a queue of sign-ins never holds up anything else.
//
// What one client can take is bounded while reading, before anything is buffered: the whole request head
// has one deadline, the head has a size and a field-count cap, every route has a body cap (a declared
// length over it is refused at once, a chunked body is cut when it passes it), and each address may hold
// only so many connections.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace pagora::cloud::http {

struct Limits {
  int headDeadlineMs = 10000;   // request line to blank line, whatever the pace of the bytes
  int idleMs = 30000;           // a kept-alive connection waiting for its next request
  int bodyStallMs = 15000;      // no body bytes for this long ends the request
  int bodyDeadlineMs = 120000;  // the whole request, head and body, however steadily the body trickles
  int writeStallMs = 30000;     // a reader that takes nothing for this long is dropped
  uint32_t headerBytes = 16 * 1024;
  size_t headerFields = 100;
  int perAddressConnections = 64;
  int maxConnections = 10000;
  // Reverse proxies: their connections are not held to the per-address cap (all their clients share it).
  std::vector<std::string> trustedProxies;
  int ioThreads = 2;
  int workers = 16;
  int hashWorkers = 2;       // argon2id takes 64 MiB and ~150 ms a call: a couple at a time
  int hashQueue = 32;        // waiting behind them; beyond that a hashing request is refused at once
  int hashesPerAccount = 2;  // places in the pool (running or waiting) one account may hold
};

using Headers = std::vector<std::pair<std::string, std::string>>;
using Params = std::multimap<std::string, std::string>;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query, not decoded
  std::string path;    // the target up to '?', not decoded
  std::string remote_addr;
  Headers headers;
  Params params;  // the query, decoded
  std::vector<std::string> matches;
  std::string body;  // buffered routes only

  bool has_header(const std::string& name) const;
  // The i-th value of a header (names compare without case), or "".
  std::string get_header_value(const std::string& name, size_t i = 0) const;
  size_t get_header_value_count(const std::string& name) const;
  bool has_param(const std::string& name) const;
  std::string get_param_value(const std::string& name) const;
  bool is_multipart_form_data() const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::optional<std::filesystem::path> file;  // sent as the body instead of `body`
  bool close = false;                         // end the connection after this answer
  std::string user;                           // for the request log

  // Replaces any earlier value of the header.
  void set_header(const std::string& name, const std::string& value);
  std::string header(const std::string& name) const;
  void set_content(std::string content, const std::string& type);
  void sendFile(const std::filesystem::path& path, const std::string& type);
};

// A request body taken as it arrives (uploads). `write` runs on an I/O thread between reads, so it does
// quick work only (appending to a file); `finish` runs on a worker once the body ended or passed the cap.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void write(const char* data, size_t n) = 0;
  virtual void finish(bool tooLarge, Response& res) = 0;
};

using Handler = std::function<void(const Request&, Response&)>;
// Decides from the head alone: a sink for the body, or nullptr after writing the answer into `res`.
using StreamHandler = std::function<std::unique_ptr<BodySink>(const Request&, Response&)>;
using Writer = std::function<void(Response&)>;

struct RouteOptions {
  int64_t maxBody = 64 * 1024;
  // Decides from the head alone, before a byte of the body is read: the key, the token, the caller's rate.
  // True goes on; false after writing the refusal into `res`. Runs on an I/O thread: no I/O, no waiting.
  std::function<bool(const Request&, Response&)> admit;
  Writer tooLarge;  // the answer when the body passes maxBody
  // Requests that hash a password, asked once the body is in (on an I/O thread): the account the hash is
  // for, "" when this request hashes nothing, or nullopt after writing a refusal (the account's own rate)
  // into the answer. Each account may hold only a few of the hashing pool's places, running or waiting.
  std::function<std::optional<std::string>(const Request&, Response&)> hashes;
  Writer busy;  // the answer when the pool's queue, or the account's share of it, is full
};

// Names the signed-in user of the request being handled on this thread, for the request log.
void noteUser(const std::string& uid);

// Decodes %XX and '+' in a query or form text into name → value pairs.
Params parseQueryText(const std::string& text);
std::string percentDecode(const std::string& s, bool plusIsSpace);

class Server {
 public:
  explicit Server(const Limits& limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Get(const std::string& pattern, Handler h, RouteOptions o = {});
  void Post(const std::string& pattern, Handler h, RouteOptions o = {});
  void Put(const std::string& pattern, Handler h, RouteOptions o = {});
  void Patch(const std::string& pattern, Handler h, RouteOptions o = {});
  void Delete(const std::string& pattern, Handler h, RouteOptions o = {});
  void PostStream(const std::string& pattern, StreamHandler h, RouteOptions o = {});

  // Runs first for every request, on an I/O thread (keep it cheap); returns true when it answered.
  void setPreRouting(std::function<bool(const Request&, Response&)> fn);
  // Adds headers every answer carries (CORS), after the handler ran.
  void setDecorate(std::function<void(const Request&, Response&)> fn);
  void setNotFound(Writer fn);
  void setError(std::function<void(Response&, int status)> fn);  // 400, 408, 413, 414, 431, 500, 503
  // The answer to a handler that threw: true when `fn` wrote it (a fault worth retrying, say), otherwise 500.
  void setFault(std::function<bool(std::exception_ptr, Response&)> fn);
  void setLogger(std::function<void(const Request&, const Response&, int64_t ms)> fn);

  // Binds with a backlog of SOMAXCONN; false when the address cannot be had.
  bool listen(const std::string& host, int port);
  int port() const;
  // Serves until stop(); returns after every thread has ended.
  void run();
  // Safe from any thread, also before run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pagora::cloud::http
