#pragma once
// Server configuration: command line first, then the environment, then an optional JSON file.
#include <cstdint>
#include <string>
#include <vector>

namespace pagora::cloud {

struct Limits {
  int64_t objectBytes = 50LL * 1024 * 1024;  // largest stored object
  int64_t jsonBodyBytes = 2LL * 1024 * 1024;
  int signInPerMinute = 5;         // per e-mail and address
  int mailPerAddressSeconds = 60;  // one mail per address in this many seconds
  int mailPerHour = 30;            // all mail together
  int restPerSecond = 50;          // per user
  int threads = 64;
  int readTimeoutSeconds = 15;  // a body that stalls longer than this is dropped
};

struct Config {
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string dataDir;
  bool dev = false;
  bool autoConfirm = false;  // sign-up without a confirmation mail; on by default in development mode
  std::string jwtSecret;
  std::string publishableKey;
  std::string siteUrl;                    // where e-mail links land when no allowed redirect is given
  std::string apiUrl;                     // this server's public address, for links it mails
  std::vector<std::string> redirectUrls;  // allowed redirect targets (prefix match on origin + path)
  std::vector<std::string> corsOrigins;
  // Sign-in providers answered by the built-in development identity provider (development mode only).
  std::vector<std::string> devProviders;
  Limits limits;
};

// Throws std::runtime_error with a message for the operator on bad or missing settings.
Config loadConfig(int argc, char** argv);

bool redirectAllowed(const Config& c, const std::string& url);
bool originAllowed(const Config& c, const std::string& origin);

}  // namespace pagora::cloud
