/*
 * Builds the server's Config from the command line, then environment variables, then an optional
 * JSON file, and answers whether a redirect URL or a CORS origin is permitted by it. loadConfig
 * reads flags first; each later source fills only what is still empty. It then checks the result,
 * creates the data directory and, in development mode, makes any missing secrets there. It also
 * appends the built-in redirect and CORS entries and reads the numeric limits. redirectAllowed and
 * originAllowed read only the finished Config, and in development mode also accept any loopback
 * origin.
 */
#include "config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "crypto.h"

namespace pagora::cloud {
namespace {

// An unset variable and one set to the empty string both give "", so callers cannot tell them
// apart.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Drops empty items but does not trim: "a,,b" gives {"a","b"}, while "a, b" gives {"a"," b"}.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Reads a secret kept in the data directory, or makes one (owner-only permissions) in development mode.
std::string devSecret(const std::filesystem::path& file) {
  // Only the first line is used; an existing non-empty secret is reused, so tokens stay valid
  // across restarts.
  std::ifstream in(file);
  std::string value;
  if (in && std::getline(in, value) && !value.empty()) return value;
  // 32 random bytes encode to 43 base64url characters, enough for the 32-character JWT secret
  // check in loadConfig.
  value = randomToken(32);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << value << "\n";
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  ::chmod(tmp.c_str(), 0600);
  // Writing to a .tmp file and renaming it means the secret file appears in one step, already
  // restricted by the chmod above.
  std::filesystem::rename(tmp, file);
  return value;
}

// http://127.0.0.1:PORT or http://localhost:PORT, nothing more.
bool loopbackOrigin(const std::string& origin) {
  for (std::string prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (origin.rfind(prefix, 0) != 0) continue;
    std::string port = origin.substr(prefix.size());
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos)
      return true;
  }
  return false;
}

std::string originOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  auto slash = url.find('/', scheme + 3);
  return url.substr(0, slash);
}

}  // namespace

Config loadConfig(int argc, char** argv) {
  Config c;
  std::string listen, configFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the flag's value and moves i past it, so the value is not read again as a flag; a flag
    // at the end of argv throws.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--listen")
      listen = next();
    else if (a == "--data")
      c.dataDir = next();
    else if (a == "--database")
      c.database = next();
    else if (a == "--objects")
      c.objectsDir = next();
    else if (a == "--dev")
      c.dev = true;
    else if (a == "--config")
      configFile = next();
    else
      throw std::runtime_error("unknown option " + a);
  }
  nlohmann::json file = nlohmann::json::object();
  if (configFile.empty()) configFile = env("PAGORA_CLOUD_CONFIG");
  if (!configFile.empty()) {
    std::ifstream in(configFile);
    if (!in) throw std::runtime_error("cannot read " + configFile);
    // With exceptions off, malformed JSON yields a discarded value that is not an object, so it is
    // reported by the check below.
    file = nlohmann::json::parse(in, nullptr, false);
    if (!file.is_object()) throw std::runtime_error(configFile + " is not a JSON object");
  }
  // The environment wins over the file; a file value counts only when it is a string.
  auto setting = [&](const char* envName, const char* key) -> std::string {
    std::string v = env(envName);
    if (v.empty() && file.contains(key) && file[key].is_string()) v = file[key].get<std::string>();
    return v;
  };
  if (listen.empty()) listen = setting("PAGORA_CLOUD_LISTEN", "listen");
  if (c.dataDir.empty()) c.dataDir = setting("PAGORA_CLOUD_DATA", "data");
  if (!c.dev)
    c.dev = setting("PAGORA_CLOUD_DEV", "dev") == "1" || (file.contains("dev") && file["dev"] == true);
  if (c.database.empty()) c.database = setting("PAGORA_CLOUD_DATABASE", "database");
  if (c.objectsDir.empty()) c.objectsDir = setting("PAGORA_CLOUD_OBJECTS", "objects");
  if (c.dataDir.empty()) throw std::runtime_error("--data DIR is required");
  if (!c.database.empty() && c.database.rfind("postgresql://", 0) != 0 &&
      c.database.rfind("postgres://", 0) != 0)
    throw std::runtime_error("--database expects a postgresql:// address");
  if (!listen.empty()) {
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("--listen expects HOST:PORT");
    c.host = listen.substr(0, colon);
    c.port = std::stoi(listen.substr(colon + 1));
  }
  // Must come before the secrets below, which devSecret may write into this directory.
  std::filesystem::create_directories(c.dataDir);

  c.jwtSecret = setting("PAGORA_CLOUD_JWT_SECRET", "jwtSecret");
  c.publishableKey = setting("PAGORA_CLOUD_PUBLISHABLE_KEY", "publishableKey");
  // Outside development mode both secrets must be configured; in it, each missing one is read from
  // or created in dataDir.
  if (c.jwtSecret.empty()) {
    if (!c.dev) throw std::runtime_error("PAGORA_CLOUD_JWT_SECRET is not set");
    c.jwtSecret = devSecret(std::filesystem::path(c.dataDir) / "jwt-secret");
  }
  if (c.publishableKey.empty()) {
    if (!c.dev) throw std::runtime_error("PAGORA_CLOUD_PUBLISHABLE_KEY is not set");
    c.publishableKey = devSecret(std::filesystem::path(c.dataDir) / "publishable-key");
  }
  if (c.jwtSecret.size() < 32) throw std::runtime_error("the JWT secret must be at least 32 characters");

  std::string self = "http://" + c.host + ":" + std::to_string(c.port);
  c.apiUrl = setting("PAGORA_CLOUD_API_URL", "apiUrl");
  if (c.apiUrl.empty()) c.apiUrl = self;
  c.siteUrl = setting("PAGORA_CLOUD_SITE_URL", "siteUrl");
  if (c.siteUrl.empty()) c.siteUrl = "http://127.0.0.1:5180";
  c.redirectUrls = splitList(setting("PAGORA_CLOUD_REDIRECT_URLS", "redirectUrls"));
  // The site URL is always an allowed redirect target and its origin always an allowed CORS
  // origin, whatever the settings list.
  c.redirectUrls.push_back(c.siteUrl);
  c.corsOrigins = splitList(setting("PAGORA_CLOUD_CORS_ORIGINS", "corsOrigins"));
  c.corsOrigins.push_back(originOf(c.siteUrl));
  c.corsOrigins.push_back("pagora://localhost");  // the desktop program's own pages
  if (c.dev) {
    std::string providers = setting("PAGORA_CLOUD_DEV_PROVIDERS", "devProviders");
    // Unset means google and apple, the word "none" means no providers, anything else is a comma
    // list.
    c.devProviders = providers.empty()     ? std::vector<std::string>{"google", "apple"}
                     : providers == "none" ? std::vector<std::string>{}
                                           : splitList(providers);
  }
  std::string confirm = setting("PAGORA_CLOUD_AUTOCONFIRM", "autoConfirm");
  // When unset, follows development mode; when set, only "1" turns it on.
  c.autoConfirm = confirm.empty() ? c.dev : confirm == "1";
  // Whole numbers from the environment or the file; a bad one stops the start with its name.
  auto number = [&](const char* envName, const char* key, int& out, int least) {
    std::string v = setting(envName, key);
    if (v.empty() && file.contains(key) && file[key].is_number_integer())
      v = std::to_string(file[key].get<int>());
    if (v.empty()) return;
    try {
      size_t used = 0;
      int n = std::stoi(v, &used);
      if (used != v.size()) throw std::invalid_argument(v);
      out = std::max(least, n);
    } catch (const std::exception&) {
      throw std::runtime_error(std::string(envName) + " must be a whole number");
    }
  };
  auto& l = c.limits;
  number("PAGORA_CLOUD_SIGNIN_PER_MINUTE", "signInPerMinute", l.signInPerMinute, 1);
  number("PAGORA_CLOUD_SIGNIN_PER_CLIENT", "signInPerClientPerMinute", l.signInPerClientPerMinute, 1);
  number("PAGORA_CLOUD_MAIL_PER_HOUR", "mailPerHour", l.mailPerHour, 1);
  number("PAGORA_CLOUD_MAIL_PER_CLIENT", "mailPerClientPerHour", l.mailPerClientPerHour, 1);
  number("PAGORA_CLOUD_SIGNUP_PER_CLIENT", "signUpPerClientPerHour", l.signUpPerClientPerHour, 1);
  number("PAGORA_CLOUD_READ_TIMEOUT", "readTimeoutSeconds", l.readTimeoutSeconds, 1);
  number("PAGORA_CLOUD_HEAD_TIMEOUT", "headTimeoutSeconds", l.headTimeoutSeconds, 1);
  number("PAGORA_CLOUD_REST_PER_SECOND", "restPerSecond", l.restPerSecond, 1);
  number("PAGORA_CLOUD_CONNECTIONS_PER_CLIENT", "connectionsPerClient", l.connectionsPerClient, 1);
  number("PAGORA_CLOUD_MAX_CONNECTIONS", "maxConnections", l.maxConnections, 16);
  number("PAGORA_CLOUD_BODY_TIMEOUT", "bodyTimeoutSeconds", l.bodyTimeoutSeconds, 1);
  number("PAGORA_CLOUD_PASSWORD_CHANGES_PER_HOUR", "passwordChangesPerHour", l.passwordChangesPerHour, 1);
  number("PAGORA_CLOUD_HASHES_PER_ACCOUNT", "hashesPerAccount", l.hashesPerAccount, 1);
  number("PAGORA_CLOUD_UPLOADS_PER_MINUTE", "uploadsPerMinute", l.uploadsPerMinute, 1);
  number("PAGORA_CLOUD_UPLOADS_AT_ONCE", "uploadsAtOnce", l.uploadsAtOnce, 1);
  number("PAGORA_CLOUD_UNCOMMITTED_OBJECT_MINUTES", "uncommittedObjectMinutes", l.uncommittedObjectMinutes,
         1);
  // -1 marks "not given": number() raises any given value to at least 1, so only a configured
  // quota replaces the default, e.g. 100 becomes 104857600 bytes.
  int quotaMb = -1;
  number("PAGORA_CLOUD_STORAGE_QUOTA_MB", "storageQuotaMb", quotaMb, 1);
  if (quotaMb > 0) l.storageQuotaBytes = static_cast<int64_t>(quotaMb) * 1024 * 1024;
  c.trustedProxies = splitList(setting("PAGORA_CLOUD_TRUSTED_PROXIES", "trustedProxies"));
  number("PAGORA_CLOUD_THREADS", "threads", l.threads, 1);
  number("PAGORA_CLOUD_HASH_THREADS", "hashThreads", l.hashThreads, 1);
  return c;
}

// Rejects empty URLs and any containing whitespace or a backslash before comparing origins.
bool redirectAllowed(const Config& c, const std::string& url) {
  if (url.empty() || url.find_first_of(" \r\n\t\\") != std::string::npos) return false;
  std::string origin = originOf(url);
  if (origin.empty()) return false;
  for (const auto& allowed : c.redirectUrls) {
    if (originOf(allowed) != origin) continue;
    // Same origin; the path must sit under the allowed one.
    std::string path = url.substr(origin.size()), allowedPath = allowed.substr(origin.size());
    if (allowedPath.empty() || allowedPath == "/" || path.rfind(allowedPath, 0) == 0) return true;
  }
  if (c.dev) {
    // Development builds serve the application from any loopback port.
    return loopbackOrigin(origin);
  }
  return false;
}

// Exact string match against the list; outside development mode nothing else is admitted.
bool originAllowed(const Config& c, const std::string& origin) {
  for (const auto& o : c.corsOrigins)
    if (o == origin) return true;
  if (c.dev) return loopbackOrigin(origin);
  return false;
}

}  // namespace pagora::cloud
