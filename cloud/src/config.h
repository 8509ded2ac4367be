#pragma once
// Server configuration: command line first, then the environment, then an optional JSON file.
#include <cstdint>
#include <string>
#include <vector>

namespace pagora::cloud {

struct Limits {
  int64_t objectBytes = 50LL * 1024 * 1024;  // largest stored object
  int64_t jsonBodyBytes = 2LL * 1024 * 1024;
  int signInPerMinute = 5;            // per e-mail and client address
  int signInPerClientPerMinute = 30;  // per client address, whatever the e-mail (password spraying)
  int mailPerAddressSeconds = 60;     // one mail per e-mail address in this many seconds
  int mailPerClientPerHour = 5;       // mails one client address may cause, so it cannot use up the total
  int mailPerHour = 30;               // all mail together
  int signUpPerClientPerHour = 20;    // new accounts from one client address
  int restPerSecond = 50;             // per user
  int threads = 16;                   // request handlers
  int hashThreads = 2;                // password hashing, apart from the handlers
  int hashQueue = 32;                 // hashing requests waiting; more are refused with 429
  int connectionsPerClient = 128;     // open connections from one client address (at most 1/16 of all)
  int maxConnections = 10000;         // open connections in all (lowered to what the descriptors allow)
  int headTimeoutSeconds = 10;        // the whole request head must arrive within this
  int readTimeoutSeconds = 15;        // a body that stalls longer than this is dropped
  int bodyTimeoutSeconds = 120;       // a whole request, however steadily its body trickles
  int passwordChangesPerHour = 5;     // per account
  int hashesPerAccount = 2;           // an account's share of the hashing pool (running and waiting)
  int64_t storageQuotaBytes = 2LL * 1024 * 1024 * 1024;  // stored objects per account
  int uploadsPerMinute = 20;                             // per account
  // Uploads one account may have in flight at once: each ends in an fsync of its file on a worker, and an
  // account sending dozens together would hold the workers (and the disk) that everyone's requests need.
  int uploadsAtOnce = 4;
  int uncommittedObjectMinutes = 60;  // an object no file or version ever referred to is removed then
};

struct Config {
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string dataDir;
  std::string database;    // postgresql://… to share one database between processes; empty: SQLite
  std::string objectsDir;  // stored objects; DATA/objects when empty; may be shared by several processes
  bool dev = false;
  bool autoConfirm = false;  // sign-up without a confirmation mail; on by default in development mode
  std::string jwtSecret;
  std::string publishableKey;
  std::string siteUrl;                    // where e-mail links land when no allowed redirect is given
  std::string apiUrl;                     // this server's public address, for links it mails
  std::vector<std::string> redirectUrls;  // allowed redirect targets (prefix match on origin + path)
  std::vector<std::string> corsOrigins;
  // Addresses of reverse proxies whose X-Forwarded-For is believed; empty: nobody's.
  std::vector<std::string> trustedProxies;
  // Sign-in providers answered by the built-in development identity provider (development mode only).
  std::vector<std::string> devProviders;
  Limits limits;
};

// Throws std::runtime_error with a message for the operator on bad or missing settings.
Config loadConfig(int argc, char** argv);

bool redirectAllowed(const Config& c, const std::string& url);
bool originAllowed(const Config& c, const std::string& origin);

}  // namespace pagora::cloud
