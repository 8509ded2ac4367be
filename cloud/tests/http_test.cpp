#include "http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace pagora::cloud::http;

TEST(HttpQuery, DecodesPercentAndPlusAndKeepsRepeats) {
  Params p = parseQueryText("a=1&b=x%20y+z&a=2&flag&e=%zz&=v");
  EXPECT_EQ(p.count("a"), 2u);
  EXPECT_EQ(p.find("b")->second, "x y z");
  EXPECT_EQ(p.find("flag")->second, "");
  EXPECT_EQ(p.find("e")->second, "%zz");  // not an escape: kept as written
  EXPECT_EQ(percentDecode("%2e%2E%2f", false), "../");
  EXPECT_EQ(percentDecode("a+b", false), "a+b");
}

namespace {

// A server on a free loopback port, run on its own thread for the length of a test.
class LiveServer {
 public:
  explicit LiveServer(Limits limits) : server(limits) {
    RouteOptions small;
    small.maxBody = 1024;
    server.Post(
        "/echo", [](const Request& req, Response& res) { res.set_content(req.body, "text/plain"); }, small);
    EXPECT_TRUE(server.listen("127.0.0.1", 0));
    thread = std::thread([this] { server.run(); });
  }
  ~LiveServer() {
    server.stop();
    thread.join();
  }
  // Sends `request` on a new connection and reads until the server closes it or `wanted` bytes came; returns
  // at most `wanted` bytes.
  std::string exchange(const std::string& request, size_t wanted = SIZE_MAX) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buf[4096];
      ssize_t n;
      while (out.size() < wanted && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out.substr(0, wanted);
  }
  Server server;
  std::thread thread;
};

}  // namespace

TEST(HttpServer, CapsBodiesHeadsAndKeepsConnectionsOpen) {
  Limits limits;
  limits.headerFields = 10;
  LiveServer live(limits);
  // A body within the cap comes back; two requests travel on one connection.
  std::string two =
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n";
  std::string answers = live.exchange(two);
  EXPECT_NE(answers.find("\r\n\r\nhello"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\r\n\r\nabc"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("max="), std::string::npos);
  // Over the cap: by declared length before any body, and chunked as it passes the cap.
  EXPECT_EQ(live.exchange("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", 12),
            "HTTP/1.1 413");
  std::string chunks = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) chunks += "200\r\n" + std::string(512, 'a') + "\r\n";
  EXPECT_EQ(live.exchange(chunks, 12), "HTTP/1.1 413");
  // Too many header fields, or a head over the size cap.
  std::string fields = "GET /echo HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 11; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(live.exchange(fields + "\r\n", 12), "HTTP/1.1 431");
  EXPECT_EQ(live.exchange("GET /echo HTTP/1.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 12),
            "HTTP/1.1 431");
  // No route, and not HTTP at all.
  EXPECT_EQ(live.exchange("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 12), "HTTP/1.1 404");
  EXPECT_EQ(live.exchange("\x16\x03\x01 hello\r\n\r\n", 12), "HTTP/1.1 400");
}

TEST(HttpServer, AHeadThatTakesTooLongIsCut) {
  Limits limits;
  limits.headDeadlineMs = 300;
  LiveServer live(limits);
  // The request line arrives, the rest never does: the connection ends at the deadline with nothing sent.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(live.exchange("GET /echo HTTP/1.1\r\nHost: x\r\n"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}
