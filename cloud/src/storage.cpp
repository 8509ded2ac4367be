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

void storageError(httplib::Response& res, int status, const std::string& error, const std::string& message) {
  sendJson(res, status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

// The object path exactly as it came on the wire, before any decoding.
std::string rawPath(const httplib::Request& req, const std::string& prefix) {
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

std::optional<Caller> storageCaller(Context& ctx, const httplib::Request& req, httplib::Response& res) {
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

bool checkPath(const std::string& path, const Caller& c, httplib::Response& res) {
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

void serveFile(Context& ctx, const std::string& path, httplib::Response& res, const std::string& download) {
  auto file = objectFile(ctx.objectsDir / "files", path);
  std::error_code ec;
  int64_t size = file ? static_cast<int64_t>(std::filesystem::file_size(*file, ec)) : 0;
  if (!file || ec) return storageError(res, 404, "not_found", "Object not found");
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  if (!*stream) return storageError(res, 404, "not_found", "Object not found");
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
  res.set_content_provider(static_cast<size_t>(size), "application/pdf",
                           [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
                             stream->seekg(static_cast<std::streamoff>(offset));
                             stream->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                             auto got = stream->gcount();
                             if (got <= 0) return false;
                             return sink.write(buf.data(), static_cast<size_t>(got));
                           });
}

void upload(Context& ctx, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) {
  auto caller = storageCaller(ctx, req, res);
  if (!caller) return res.set_header("Connection", "close");
  std::string path = rawPath(req, kObjectPrefix);
  if (!checkPath(path, *caller, res)) return res.set_header("Connection", "close");
  const int64_t limit = ctx.config.limits.objectBytes;
  auto tooLarge = [&] {
    res.set_header("Connection", "close");
    storageError(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
  };
  // The limit applies before anything is read when the length is declared.
  if (req.has_header("Content-Length") &&
      req.get_header_value<uint64_t>("Content-Length") > static_cast<uint64_t>(limit + 64 * 1024))
    return tooLarge();

  TempFile tmp(ctx.tmpDir);
  if (!tmp.ok()) return storageError(res, 500, "internal", "cannot store the object");
  bool over = false, failed = false, sawFile = false;
  auto sink = [&](const char* d, size_t n) {
    if (tmp.size() + static_cast<int64_t>(n) > limit) {
      over = true;
      return false;
    }
    if (!tmp.write(d, n)) {
      failed = true;
      return false;
    }
    return true;
  };
  bool read;
  if (req.is_multipart_form_data()) {
    bool inFile = false;
    size_t fieldBytes = 0;
    read = reader(
        [&](const httplib::MultipartFormData& part) {
          inFile = !part.filename.empty() && !sawFile;
          sawFile = sawFile || inFile;
          return true;
        },
        [&](const char* d, size_t n) {
          if (inFile) return sink(d, n);
          fieldBytes += n;  // small text fields such as cacheControl
          return fieldBytes <= 4096;
        });
  } else {
    sawFile = true;
    read = reader(sink);
  }
  if (over) return tooLarge();
  if (!read || failed) {
    res.set_header("Connection", "close");
    return storageError(res, 400, "Bad Request", "The upload could not be read");
  }
  if (!sawFile) return storageError(res, 400, "Bad Request", "No file was found in the request");
  if (tmp.head().find("%PDF-") == std::string::npos)
    return storageError(res, 415, "invalid_mime_type",
                        "mime type not supported: only PDF files are accepted");
  if (!tmp.sync()) return storageError(res, 500, "internal", "cannot store the object");

  auto dest = objectFile(ctx.objectsDir / "files", path);
  if (!dest) return storageError(res, 400, "InvalidKey", "Invalid key");
  std::error_code ec;
  std::filesystem::create_directories(dest->parent_path(), ec);
  // link() is atomic and fails when the name exists: an object is never overwritten.
  if (::link(tmp.path().c_str(), dest->c_str()) != 0) {
    if (errno == EEXIST) return storageError(res, 409, "Duplicate", "The resource already exists");
    return storageError(res, 500, "internal", "cannot store the object");
  }
  std::string id = newUuid();
  try {
    ctx.db->exec(
        "INSERT INTO objects (id, bucket, name, owner, size, mime, sha256, created_at) "
        "VALUES ($1, 'files', $2, $3, $4, 'application/pdf', $5, $6)",
        {id, path, caller->uid, tmp.size(), tmp.sha(), nowIso()});
  } catch (const DbError& e) {
    std::filesystem::remove(*dest, ec);
    if (e.kind == DbError::Kind::Unique)
      return storageError(res, 409, "Duplicate", "The resource already exists");
    return storageError(res, 500, "internal", "cannot store the object");
  }
  sendJson(res, 200, {{"Id", id}, {"Key", "files/" + path}});
}

}  // namespace

void registerStorage(httplib::Server& server, Context& ctx) {
  server.Post(kObjectPrefix + "(.+)",
              [&ctx](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { upload(ctx, req, res, reader); });

  auto download = [&ctx](const std::string& prefix) {
    return [&ctx, prefix](const httplib::Request& req, httplib::Response& res) {
      auto caller = storageCaller(ctx, req, res);
      if (!caller) return;
      std::string path = rawPath(req, prefix);
      if (!checkPath(path, *caller, res)) return;
      if (!objectRow(ctx, path, caller->uid)) return storageError(res, 404, "not_found", "Object not found");
      serveFile(ctx, path, res, "");
    };
  };
  server.Get(kObjectPrefix + "(.+)", download(kObjectPrefix));
  server.Get(kAuthedPrefix + "(.+)", download(kAuthedPrefix));

  server.Delete("/storage/v1/object/files", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto caller = storageCaller(ctx, req, res);
    if (!caller) return;
    auto body = parseBody(req.body);
    if (!body || !body->is_object() || !(*body)["prefixes"].is_array() || (*body)["prefixes"].size() > 1000)
      return storageError(res, 400, "Bad Request", "prefixes must be a list of at most 1000 paths");
    json deleted = json::array();
    for (const auto& p : (*body)["prefixes"]) {
      // Anything not the caller's own existing object is skipped without a word.
      if (!p.is_string() || checkObjectPath(p.get<std::string>(), caller->uid) != PathVerdict::Ok) continue;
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
  });

  server.Post(kSignPrefix + "(.+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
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
    if (!objectRow(ctx, path, caller->uid)) return storageError(res, 404, "not_found", "Object not found");
    int64_t now = nowSeconds();
    std::string token =
        signJwt({{"url", "files/" + path}, {"iat", now}, {"exp", now + expires}}, ctx.config.jwtSecret);
    sendJson(res, 200, {{"signedURL", "/object/sign/files/" + path + "?token=" + token}});
  });

  // Signed links are opened by viewers without an API key; the token names exactly one object.
  server.Get(kSignPrefix + "(.+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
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
