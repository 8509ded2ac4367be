// /storage/v1: the `files` bucket on disk. Objects are written once and never overwritten.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "context.h"
#include "crypto.h"
#include "storage_path.h"

namespace pagora::cloud {
namespace {

using json = nlohmann::json;

const std::string kObjectPrefix = "/storage/v1/object/files/";
const std::string kAuthedPrefix = "/storage/v1/object/authenticated/files/";
const std::string kSignPrefix = "/storage/v1/object/sign/files/";

void storageError(http::Response& res, int status, const std::string& error, const std::string& message) {
  sendJson(res, status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

// The object path exactly as it came on the wire, before any decoding.
std::string rawPath(const http::Request& req, const std::string& prefix) {
  std::string target = req.target.substr(0, req.target.find('?'));
  if (target.rfind(prefix, 0) != 0) return "";
  return target.substr(prefix.size());
}

struct Sha256Stream {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
  Sha256Stream() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void update(const char* d, size_t n) { EVP_DigestUpdate(ctx.get(), d, n); }
  std::string hex() {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
      out.push_back(digits[md[i] >> 4]);
      out.push_back(digits[md[i] & 15]);
    }
    return out;
  }
};

// fsync()s the directories from `dir` up to and including `root`. A link() is durable only once the
// directory holding the new name is synced, and a directory made for this object only once its own parent
// is: without it a power cut after the row's commit could leave the row naming a file that is gone.
bool syncDirectories(std::filesystem::path dir, const std::filesystem::path& root) {
  for (;;) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) return false;
    if (dir == root || !dir.has_parent_path() || dir.parent_path() == dir) return true;
    dir = dir.parent_path();
  }
}

// A temporary file that removes itself unless it was linked into place.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& dir) : path_(dir / newUuid()) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(const char* d, size_t n) {
    if (head_.size() < 1024) head_.append(d, std::min(n, 1024 - head_.size()));
    size_ += static_cast<int64_t>(n);
    sha_.update(d, n);
    while (n > 0) {
      ssize_t w = ::write(fd_, d, n);
      if (w <= 0) return false;
      d += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  bool sync() { return ::fsync(fd_) == 0; }
  const std::filesystem::path& path() const { return path_; }
  int64_t size() const { return size_; }
  const std::string& head() const { return head_; }
  std::string sha() { return sha_.hex(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::string head_;
  Sha256Stream sha_;
};

std::optional<Caller> storageCaller(Context& ctx, const http::Request& req, http::Response& res) {
  if (!requireApiKey(ctx, req, res)) return std::nullopt;
  Caller c = authenticate(ctx, req);
  if (c.invalid) {
    storageError(res, 403, "Unauthorized",
                 c.error == JwtError::Expired ? "jwt expired" : "invalid signature");
    return std::nullopt;
  }
  if (c.anonymous) {
    storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
    return std::nullopt;
  }
  return c;
}

bool checkPath(const std::string& path, const Caller& c, http::Response& res) {
  switch (checkObjectPath(path, c.uid)) {
    case PathVerdict::Ok:
      return true;
    case PathVerdict::NotOwner:
      storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
      return false;
    default:
      storageError(res, 400, "InvalidKey", "Invalid key");
      return false;
  }
}

std::optional<Row> objectRow(Context& ctx, const std::string& path, const std::string& owner) {
  auto rows = ctx.db->query("SELECT * FROM objects WHERE bucket = 'files' AND name = $1 AND owner = $2",
                            {path, owner});
  if (rows.empty()) return std::nullopt;
  return rows[0];
}

void serveFile(Context& ctx, const std::string& path, http::Response& res, const std::string& download) {
  auto file = objectFile(ctx.objectsDir / "files", path);
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(*file, ec))
    return storageError(res, 404, "not_found", "Object not found");
  if (!download.empty()) {
    std::string safe;
    for (char ch : download)
      // An ASCII fallback for old clients; the exact UTF-8 name travels in filename*.
      if (static_cast<unsigned char>(ch) >= 0x80)
        safe += '_';
      else if (static_cast<unsigned char>(ch) >= 0x20 && ch != '"' && ch != '\\' && ch != 0x7f)
        safe += ch;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + safe + "\"; filename*=UTF-8''" + urlEncode(download));
  }
  res.set_header("Cache-Control", "private, max-age=0");
  // A browser must take the bytes as the PDF they are, never sniff them into something it would run.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.sendFile(*file, "application/pdf");
}

// A multipart/form-data body read as it arrives: the first part with a file name goes to `file`, other
// parts (small text fields such as cacheControl) are counted and dropped. Nothing is kept but a window the
// size of the boundary.
class MultipartReader {
 public:
  explicit MultipartReader(std::string boundary) : delimiter_("\r\n--" + std::move(boundary)) {}

  template <typename FileOut>
  bool feed(const char* d, size_t n, FileOut&& file) {
    pending_.append(d, n);
    for (;;) {
      if (state_ == State::Preamble) {
        // The first boundary has no CRLF before it.
        size_t at = pending_.find(delimiter_.substr(2));
        if (at == std::string::npos) {
          if (pending_.size() > kMaxHead) return fail();
          return true;
        }
        pending_.erase(0, at + delimiter_.size() - 2);
        state_ = State::AfterBoundary;
      } else if (state_ == State::AfterBoundary) {
        if (pending_.size() < 2) return true;
        if (pending_.compare(0, 2, "--") == 0) {
          state_ = State::Done;
          pending_.clear();
          return true;
        }
        if (pending_.compare(0, 2, "\r\n") != 0) return fail();
        pending_.erase(0, 2);
        state_ = State::Headers;
      } else if (state_ == State::Headers) {
        size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (pending_.size() > kMaxHead) return fail();
          return true;
        }
        std::string head = pending_.substr(0, end);
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        inFile_ = !sawFile_ && head.find("content-disposition") != std::string::npos &&
                  head.find("filename=") != std::string::npos;
        sawFile_ = sawFile_ || inFile_;
        pending_.erase(0, end + 4);
        state_ = State::Data;
      } else if (state_ == State::Data) {
        size_t at = pending_.find(delimiter_);
        size_t take =
            at == std::string::npos
                ? (pending_.size() >= delimiter_.size() ? pending_.size() - delimiter_.size() + 1 : 0)
                : at;
        if (take > 0) {
          if (inFile_) {
            if (!file(pending_.data(), take)) return false;
          } else if ((fieldBytes_ += take) > kMaxField) {
            return fail();
          }
          pending_.erase(0, take);
        }
        if (at == std::string::npos) return true;
        pending_.erase(0, delimiter_.size());
        state_ = State::AfterBoundary;
      } else {
        pending_.clear();  // after the closing boundary: ignored
        return true;
      }
    }
  }
  bool complete() const { return state_ == State::Done && !broken_; }
  bool sawFile() const { return sawFile_; }
  bool broken() const { return broken_; }

 private:
  static constexpr size_t kMaxHead = 8192, kMaxField = 4096;
  enum class State { Preamble, AfterBoundary, Headers, Data, Done };
  bool fail() {
    broken_ = true;
    return false;
  }
  std::string delimiter_, pending_;
  State state_ = State::Preamble;
  bool inFile_ = false, sawFile_ = false, broken_ = false;
  size_t fieldBytes_ = 0;
};

std::optional<std::string> multipartBoundary(const std::string& contentType) {
  auto at = contentType.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string b = contentType.substr(at + 9);
  b = b.substr(0, b.find(';'));
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  if (b.empty() || b.size() > 200) return std::nullopt;
  return b;
}

void tooLarge(http::Response& res) {
  res.close = true;
  storageError(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
}

// An account's stored bytes plus what its uploads in flight may still add, against its quota. Uploads in
// flight count at their declared length (the largest object when chunked), so several at once cannot each
// pass the check and together go over. Returns the bytes reserved, or -1 when over the quota.
int64_t reserveQuota(Context& ctx, const std::string& uid, int64_t declared) {
  auto rows = ctx.db->query(
      "SELECT CAST(COALESCE(SUM(size), 0) AS BIGINT) AS used FROM objects WHERE bucket = 'files' AND "
      "owner = $1",
      {uid});
  int64_t used = rows.empty() || !rows[0]["used"].is_number() ? 0 : rows[0]["used"].get<int64_t>();
  std::lock_guard lock(ctx.uploadsMutex);
  auto& inFlight = ctx.uploading[uid];
  if (used + inFlight.bytes + declared > ctx.config.limits.storageQuotaBytes) {
    if (inFlight.count == 0) ctx.uploading.erase(uid);
    return -1;
  }
  inFlight.bytes += declared;
  ++inFlight.count;
  return declared;
}

bool tooManyUploads(Context& ctx, const std::string& uid) {
  std::lock_guard lock(ctx.uploadsMutex);
  auto it = ctx.uploading.find(uid);
  return it != ctx.uploading.end() && it->second.count >= ctx.config.limits.uploadsAtOnce;
}

void releaseQuota(Context& ctx, const std::string& uid, int64_t reserved) {
  std::lock_guard lock(ctx.uploadsMutex);
  auto it = ctx.uploading.find(uid);
  if (it == ctx.uploading.end()) return;
  it->second.bytes -= reserved;
  if (--it->second.count <= 0) ctx.uploading.erase(it);
}

// One upload: the body goes straight to a temporary file as it arrives (size-capped and hashed on the
// way), then is checked and linked into place once complete.
class UploadSink : public http::BodySink {
 public:
  UploadSink(Context& ctx, std::string uid, std::string path, std::optional<std::string> boundary,
             int64_t reserved)
      : ctx_(ctx), uid_(std::move(uid)), path_(std::move(path)), tmp_(ctx.tmpDir), reserved_(reserved) {
    if (boundary) multipart_.emplace(*boundary);
  }
  ~UploadSink() override { releaseQuota(ctx_, uid_, reserved_); }
  UploadSink(const UploadSink&) = delete;
  UploadSink& operator=(const UploadSink&) = delete;
  bool ok() const { return tmp_.ok(); }

  void write(const char* d, size_t n) override {
    if (stopped_) return;
    auto toFile = [&](const char* p, size_t k) {
      if (tmp_.size() + static_cast<int64_t>(k) > ctx_.config.limits.objectBytes) {
        over_ = true;
        return false;
      }
      if (!tmp_.write(p, k)) {
        failed_ = true;
        return false;
      }
      return true;
    };
    stopped_ = multipart_ ? !multipart_->feed(d, n, toFile) : !toFile(d, n);
  }

  void finish(bool cut, http::Response& res) override {
    if (cut || over_) return tooLarge(res);
    if (failed_) return storageError(res, 500, "internal", "cannot store the object");
    if (multipart_ && (multipart_->broken() || !multipart_->complete())) {
      res.close = true;
      return storageError(res, 400, "Bad Request", "The upload could not be read");
    }
    if (multipart_ && !multipart_->sawFile())
      return storageError(res, 400, "Bad Request", "No file was found in the request");
    if (tmp_.head().find("%PDF-") == std::string::npos)
      return storageError(res, 415, "invalid_mime_type",
                          "mime type not supported: only PDF files are accepted");
    if (!tmp_.sync()) return storageError(res, 500, "internal", "cannot store the object");

    auto dest = objectFile(ctx_.objectsDir / "files", path_);
    if (!dest) return storageError(res, 400, "InvalidKey", "Invalid key");
    std::error_code ec;
    std::filesystem::create_directories(dest->parent_path(), ec);
    // link() is atomic and fails when the name exists: an object is never overwritten.
    if (::link(tmp_.path().c_str(), dest->c_str()) != 0) {
      if (errno == EEXIST) return storageError(res, 409, "Duplicate", "The resource already exists");
      return storageError(res, 500, "internal", "cannot store the object");
    }
    // The new name (and any folder made for it) reaches the disk before the row that refers to it.
    if (!syncDirectories(dest->parent_path(), ctx_.objectsDir / "files")) {
      std::filesystem::remove(*dest, ec);
      return storageError(res, 500, "internal", "cannot store the object");
    }
    std::string id = newUuid();
    try {
      ctx_.db->exec(
          "INSERT INTO objects (id, bucket, name, owner, size, mime, sha256, created_at) "
          "VALUES ($1, 'files', $2, $3, $4, 'application/pdf', $5, $6)",
          {id, path_, uid_, tmp_.size(), tmp_.sha(), nowIso()});
    } catch (const DbError& e) {
      std::filesystem::remove(*dest, ec);
      if (e.kind == DbError::Kind::Unique)
        return storageError(res, 409, "Duplicate", "The resource already exists");
      // The account was deleted while its token still runs.
      if (e.kind == DbError::Kind::ForeignKey)
        return storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
      if (e.kind == DbError::Kind::Unavailable) throw;  // answered 503 (retry) by the server
      return storageError(res, 500, "internal", "cannot store the object");
    }
    sendJson(res, 200, {{"Id", id}, {"Key", "files/" + path_}});
  }

 private:
  Context& ctx_;
  std::string uid_, path_;
  TempFile tmp_;
  std::optional<MultipartReader> multipart_;
  int64_t reserved_;
  bool stopped_ = false, over_ = false, failed_ = false;
};

// Everything that can be decided from the head is decided before a byte of the body is read.
std::unique_ptr<http::BodySink> beginUpload(Context& ctx, const http::Request& req, http::Response& res) {
  auto caller = storageCaller(ctx, req, res);
  if (!caller) return nullptr;
  std::string path = rawPath(req, kObjectPrefix);
  if (!checkPath(path, *caller, res)) return nullptr;
  // A valid token of an account deleted since it was issued.
  if (ctx.db->query("SELECT 1 AS x FROM users WHERE id = $1", {caller->uid}).empty()) {
    storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
    return nullptr;
  }
  std::optional<std::string> boundary;
  if (req.is_multipart_form_data()) {
    boundary = multipartBoundary(req.get_header_value("Content-Type"));
    if (!boundary) {
      storageError(res, 400, "Bad Request", "The upload could not be read");
      return nullptr;
    }
  }
  // An account uploads at a bounded rate and within its quota (answered as an object over the size limit,
  // which the client shows as a file too large).
  if (tooManyUploads(ctx, caller->uid)) {
    res.set_header("Retry-After", "1");
    storageError(res, 429, "too_many_requests", "upload rate limit reached: too many uploads at once");
    return nullptr;
  }
  if (int64_t wait = rateLimit(ctx, "uploads:" + caller->uid, ctx.config.limits.uploadsPerMinute, 60000)) {
    res.set_header("Retry-After", std::to_string(wait));
    storageError(res, 429, "too_many_requests", "upload rate limit reached");
    return nullptr;
  }
  const auto& l = ctx.config.limits;
  int64_t declared = l.objectBytes;
  if (req.has_header("Content-Length") && !req.is_multipart_form_data()) {
    try {
      declared = std::min<int64_t>(declared, std::stoll(req.get_header_value("Content-Length")));
    } catch (const std::exception&) {
    }
  }
  int64_t reserved = reserveQuota(ctx, caller->uid, declared);
  if (reserved < 0) {
    tooLarge(res);
    return nullptr;
  }
  auto sink = std::make_unique<UploadSink>(ctx, caller->uid, path, boundary, reserved);
  if (!sink->ok()) {
    storageError(res, 500, "internal", "cannot store the object");
    return nullptr;
  }
  return sink;
}

}  // namespace

void registerStorage(http::Server& server, Context& ctx) {
  // The key and the token are checked from the head, before any body is taken.
  http::RouteOptions signedIn;
  signedIn.tooLarge = tooLarge;
  signedIn.admit = [&ctx](const http::Request& req, http::Response& res) {
    return storageCaller(ctx, req, res).has_value();
  };
  // The cap leaves room for the multipart framing around the largest object.
  http::RouteOptions uploads = signedIn;
  uploads.maxBody = ctx.config.limits.objectBytes + 64 * 1024;
  server.PostStream(
      kObjectPrefix + "(.+)",
      [&ctx](const http::Request& req, http::Response& res) { return beginUpload(ctx, req, res); }, uploads);

  auto download = [&ctx](const std::string& prefix) {
    return [&ctx, prefix](const http::Request& req, http::Response& res) {
      auto caller = storageCaller(ctx, req, res);
      if (!caller) return;
      std::string path = rawPath(req, prefix);
      if (!checkPath(path, *caller, res)) return;
      if (!objectRow(ctx, path, caller->uid)) return storageError(res, 404, "not_found", "Object not found");
      serveFile(ctx, path, res, "");
    };
  };
  server.Get(kObjectPrefix + "(.+)", download(kObjectPrefix), signedIn);
  server.Get(kAuthedPrefix + "(.+)", download(kAuthedPrefix), signedIn);

  // A thousand object paths.
  http::RouteOptions removes = signedIn;
  removes.maxBody = 256 * 1024;
  server.Delete(
      "/storage/v1/object/files",
      [&ctx](const http::Request& req, http::Response& res) {
        auto caller = storageCaller(ctx, req, res);
        if (!caller) return;
        auto body = parseBody(req.body);
        if (!body || !body->is_object() || !(*body)["prefixes"].is_array() ||
            (*body)["prefixes"].size() > 1000)
          return storageError(res, 400, "Bad Request", "prefixes must be a list of at most 1000 paths");
        json deleted = json::array();
        for (const auto& p : (*body)["prefixes"]) {
          // Anything not the caller's own existing object is skipped without a word.
          if (!p.is_string() || checkObjectPath(p.get<std::string>(), caller->uid) != PathVerdict::Ok)
            continue;
          std::string path = p;
          auto row = objectRow(ctx, path, caller->uid);
          if (!row) continue;
          ctx.db->exec("DELETE FROM objects WHERE id = $1", {jsonToValue((*row)["id"])});
          if (auto file = objectFile(ctx.objectsDir / "files", path)) {
            std::error_code ec;
            std::filesystem::remove(*file, ec);
          }
          deleted.push_back({{"name", path},
                             {"bucket_id", "files"},
                             {"owner", caller->uid},
                             {"id", (*row)["id"]},
                             {"created_at", (*row)["created_at"]},
                             {"metadata", {{"size", (*row)["size"]}, {"mimetype", "application/pdf"}}}});
        }
        sendJson(res, 200, deleted);
      },
      removes);

  server.Post(
      kSignPrefix + "(.+)",
      [&ctx](const http::Request& req, http::Response& res) {
        auto caller = storageCaller(ctx, req, res);
        if (!caller) return;
        std::string path = rawPath(req, kSignPrefix);
        if (!checkPath(path, *caller, res)) return;
        auto body = parseBody(req.body);
        int64_t expires = body && body->is_object() && (*body)["expiresIn"].is_number_integer()
                              ? (*body)["expiresIn"].get<int64_t>()
                              : 0;
        if (expires < 1 || expires > 7 * 24 * 3600)
          return storageError(res, 400, "Bad Request", "expiresIn must be between 1 second and 7 days");
        if (!objectRow(ctx, path, caller->uid))
          return storageError(res, 404, "not_found", "Object not found");
        int64_t now = nowSeconds();
        std::string token =
            signJwt({{"url", "files/" + path}, {"iat", now}, {"exp", now + expires}}, ctx.config.jwtSecret);
        sendJson(res, 200, {{"signedURL", "/object/sign/files/" + path + "?token=" + token}});
      },
      signedIn);

  // Signed links are opened by viewers without an API key; the token names exactly one object.
  server.Get(kSignPrefix + "(.+)", [&ctx](const http::Request& req, http::Response& res) {
    std::string path = rawPath(req, kSignPrefix);
    if (checkObjectPath(path, path.substr(0, std::min<size_t>(36, path.size()))) != PathVerdict::Ok)
      return storageError(res, 400, "InvalidKey", "Invalid key");
    JwtResult r = verifyJwt(req.get_param_value("token"), ctx.config.jwtSecret, nowSeconds(), "", 0);
    if (!r.ok() || !r.claims.contains("url") || r.claims["url"] != "files/" + path)
      return storageError(res, 400, "InvalidSignature",
                          r.error == JwtError::Expired ? "jwt expired" : "invalid signature");
    if (!objectRow(ctx, path, path.substr(0, 36)))
      return storageError(res, 404, "not_found", "Object not found");
    serveFile(ctx, path, res, req.get_param_value("download"));
  });
}

}  // namespace pagora::cloud
