// /auth/v1: accounts, sessions and e-mailed links.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>

#include "context.h"
#include "crypto.h"

namespace pagora::cloud {
namespace {

using json = nlohmann::json;

// Lifetime of an access token in seconds. sessionJson uses it for the exp claim and for expires_in
// and expires_at, so a token lasts one hour from issue.
constexpr int64_t kAccessSeconds = 3600;
// refreshGrant compares this against the millisecond revoked_at stamp. A revoked token that comes
// back within 10000 ms gets the same child again; one that comes back later deletes its session.
constexpr int64_t kRefreshReuseMs = 10000;  // windows refreshing together get the same child token
// Both the one_time_tokens row and its flow_states row expire this many milliseconds after
// sendLink runs, which matches the one hour promised in the mail body.
constexpr int64_t kLinkMs = 3600 * 1000;    // e-mailed links
// An auth code issued by verifyLink or devIdpSubmit must be exchanged by pkceGrant within five
// minutes of being issued.
constexpr int64_t kAuthCodeMs = 5 * 60 * 1000;
// Upper bound on password length in bytes. Sign-up and password change refuse longer passwords,
// and the password grant hashes at most this many bytes.
constexpr size_t kMaxPassword = 1024;

// Writes the error body with the same code under both "code" and "error_code". Keys in extra, such
// as weak_password, are merged on top by update, so an extra key with one of those names would
// replace it.
void authError(http::Response& res, int status, const std::string& code, const std::string& msg,
               json extra = json::object()) {
  json body = {{"code", code}, {"error_code", code}, {"msg", msg}};
  body.update(extra);
  sendJson(res, status, body);
}

bool validEmail(const std::string& e) {
  static const std::regex re(R"(^[^\s@]{1,64}@[^\s@]+\.[^\s@]+$)");
  // The 254-byte length cap is tested before the regex runs.
  return e.size() <= 254 && std::regex_match(e, re);
}

std::string normalEmail(std::string e) {
  size_t a = e.find_first_not_of(" \t"), b = e.find_last_not_of(" \t");
  e = a == std::string::npos ? "" : e.substr(a, b - a + 1);
  // Lowercases byte by byte with tolower. Every lookup and insert goes through this form, so
  // addresses that differ only in case or surrounding blanks meet the same row.
  for (auto& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}

std::string str(const json& body, const char* key) {
  // Gives "" when the body is not an object, the key is missing, or the value is not a string, so
  // callers treat missing and wrong-typed fields alike.
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

json metadata(const json& row, const char* key) {
  // Parses the stored JSON text without exceptions. Malformed or non-object text becomes an empty
  // object, but the column itself must hold a string for get to succeed.
  auto j = json::parse(row[key].get<std::string>(), nullptr, false);
  return j.is_object() ? j : json::object();
}

// Shapes a users row into the public user object. phone is always empty, identities always an
// empty array, and confirmed_at mirrors email_confirmed_at.
json userJson(const Row& u) {
  json user = {{"id", u["id"]},
               {"aud", "authenticated"},
               {"role", "authenticated"},
               {"email", u["email"]},
               {"phone", ""},
               {"email_confirmed_at", u["email_confirmed_at"]},
               {"confirmed_at", u["email_confirmed_at"]},
               {"last_sign_in_at", u["last_sign_in_at"]},
               {"app_metadata", metadata(u, "app_metadata")},
               {"user_metadata", metadata(u, "user_metadata")},
               {"identities", json::array()},
               {"created_at", u["created_at"]},
               {"updated_at", u["updated_at"]},
               {"is_anonymous", false}};
  return user;
}

std::optional<Row> userById(Conn& c, const std::string& id) {
  auto rows = c.query("SELECT * FROM users WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return rows[0];
}

std::optional<Row> userByEmail(Conn& c, const std::string& email) {
  auto rows = c.query("SELECT * FROM users WHERE email = $1", {email});
  if (rows.empty()) return std::nullopt;
  return rows[0];
}

std::string childToken(const Context& ctx, const std::string& parent) {
  // Derives the next refresh token from its parent with an HMAC under the JWT secret and keeps 32
  // base64url characters. Two concurrent refreshes of the same parent therefore compute the same
  // child.
  return base64urlEncode(hmacSha256(ctx.config.jwtSecret, "refresh:" + parent)).substr(0, 32);
}

json sessionJson(const Context& ctx, const Row& user, const std::string& sessionId,
                 const std::string& refresh, const std::string& method) {
  // One timestamp feeds iat, exp and expires_at, so the response's expires_at always equals the
  // token's exp claim.
  int64_t now = nowSeconds();
  json claims = {{"iss", ctx.config.apiUrl + "/auth/v1"},
                 {"sub", user["id"]},
                 {"aud", "authenticated"},
                 {"exp", now + kAccessSeconds},
                 {"iat", now},
                 {"email", user["email"]},
                 {"phone", ""},
                 {"role", "authenticated"},
                 {"session_id", sessionId},
                 {"app_metadata", metadata(user, "app_metadata")},
                 {"user_metadata", metadata(user, "user_metadata")},
                 {"aal", "aal1"},
                 {"amr", json::array({{{"method", method}, {"timestamp", now}}})},
                 {"is_anonymous", false}};
  // The refresh token goes back to the client as given. Only its SHA-256 hex is ever stored.
  return {{"access_token", signJwt(claims, ctx.config.jwtSecret)},
          {"token_type", "bearer"},
          {"expires_in", kAccessSeconds},
          {"expires_at", now + kAccessSeconds},
          {"refresh_token", refresh},
          {"user", userJson(user)}};
}

// A new session with its first refresh token, inside the caller's transaction.
json newSession(const Context& ctx, Conn& c, const std::string& userId, const std::string& method) {
  // The same timestamp stamps last_sign_in_at and the created_at of both the session and its first
  // refresh token.
  std::string now = nowIso();
  c.exec("UPDATE users SET last_sign_in_at = $1 WHERE id = $2", {now, userId});
  // The user is read after the update so the returned user object carries the new last_sign_in_at.
  auto user = userById(c, userId);
  if (!user) throw std::runtime_error("user vanished");
  // refreshGrant later finds this token by hashing what the client sends, since the table keeps
  // only sha256Hex(refresh).
  std::string sessionId = newUuid(), refresh = randomToken(24);
  c.exec("INSERT INTO sessions (id, user_id, created_at) VALUES ($1, $2, $3)", {sessionId, userId, now});
  c.exec("INSERT INTO refresh_tokens (id, token_hash, session_id, created_at) VALUES ($1, $2, $3, $4)",
         {newUuid(), sha256Hex(refresh), sessionId, now});
  return sessionJson(ctx, *user, sessionId, refresh, method);
}

std::string redirectTarget(const Context& ctx, const std::string& requested) {
  // Falls back to siteUrl whenever redirectAllowed refuses the requested URL, which includes an
  // absent redirect_to.
  return redirectAllowed(ctx.config, requested) ? requested : ctx.config.siteUrl;
}

std::string withQuery(const std::string& url, const std::string& query) {
  auto hash = url.find('#');
  std::string base = url.substr(0, hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

// Mail goes to the outbox table and a .eml file; nothing is sent over the network.
void queueMail(const Context& ctx, Conn& c, const std::string& to, const std::string& kind,
               const std::string& subject, const std::string& link) {
  // One id names both the outbox row and the .eml file, so the two can be matched up.
  std::string id = newUuid();
  std::string body =
      subject + "\n\nOpen this link to continue:\n" + link + "\n\nThe link works once, for one hour.\n";
  c.exec(
      "INSERT INTO outbox (id, to_email, subject, body, link, kind, created_at) VALUES "
      "($1,$2,$3,$4,$5,$6,$7)",
      {id, to, subject, body, link, kind, nowIso()});
  // Writes a plain-text message into outboxDir, with CRLF-separated To, Subject and Content-Type
  // headers followed by the same body stored in the outbox row.
  std::ofstream eml(ctx.outboxDir / (id + ".eml"));
  eml << "To: " << to << "\r\nSubject: " << subject << "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      << body;
}

bool validChallenge(const std::string& challenge, const std::string& method) {
  // Accepts the methods "s256", "S256" and "plain". An empty or other method fails even when the
  // challenge itself is well formed.
  if (method != "s256" && method != "plain" && method != "S256") return false;
  // The challenge must be 43 to 128 characters drawn only from letters, digits and "-._~".
  if (challenge.size() < 43 || challenge.size() > 128) return false;
  return challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") ==
         std::string::npos;
}

// Creates the one-time link (and the PKCE flow it completes) and queues the mail.
void sendLink(const Context& ctx, Conn& c, const Row& user, const std::string& type,
              const std::string& redirect, const std::string& challenge, const std::string& method) {
  // flowId stays empty when there is no challenge, and the token's flow_id is then NULL.
  // verifyLink uses that to choose between a direct session and an auth code.
  std::string flowId;
  int64_t now = nowMillis();
  if (!challenge.empty()) {
    flowId = newUuid();
    // Anything but "plain" is stored as "s256". pkceGrant only tests for "plain", so "S256" and
    // "s256" behave the same.
    std::string m = method == "plain" ? "plain" : "s256";
    c.exec(
        "INSERT INTO flow_states (id, user_id, code_challenge, code_challenge_method, kind, expires, "
        "created_at) "
        "VALUES ($1,$2,$3,$4,$5,$6,$7)",
        {flowId, user["id"].get<std::string>(), challenge, m, type, now + kLinkMs, nowIso()});
  }
  // The raw token exists only in the link. The table stores its hash, and verifyLink hashes the
  // query parameter to find the row.
  std::string token = randomToken(32);
  c.exec(
      "INSERT INTO one_time_tokens (id, token_hash, type, user_id, redirect_to, flow_id, expires, "
      "created_at) "
      "VALUES ($1,$2,$3,$4,$5,$6,$7,$8)",
      {newUuid(), sha256Hex(token), type, user["id"].get<std::string>(), redirect,
       flowId.empty() ? Value(nullptr) : Value(flowId), now + kLinkMs, nowIso()});
  // verifyLink reads back the token, type and redirect_to from this link. Only the redirect is
  // URL-encoded here.
  std::string link = ctx.config.apiUrl + "/auth/v1/verify?token=" + token + "&type=" + type +
                     "&redirect_to=" + urlEncode(redirect);
  // Any type other than signup or recovery, such as magiclink, gets the sign-in subject.
  const char* subject = type == "signup"     ? "Confirm your pagora account"
                        : type == "recovery" ? "Reset your pagora password"
                                             : "Your pagora sign-in link";
  queueMail(ctx, c, user["email"].get<std::string>(), type, subject, link);
}

// Mail limits: a few an hour per client address (so one client cannot use up the total for everyone), one
// a minute per e-mail address, and a ceiling for all mail in an hour. The client's allowance is taken
// first, so a client over its own limit uses up nobody else's; the address's allowance is taken for every
// request that gets through (a reset for an unknown address looks like any other); the ceiling is only
// checked here and counted by mailSent() for a mail that really went out, so requests for addresses
// without an account cannot shut mail off for everyone.
bool mailAllowed(Context& ctx, const http::Request& req, const std::string& email, http::Response& res) {
  const auto& l = ctx.config.limits;
  // rateLimit returns 0 when the request is allowed and a nonzero wait otherwise. The client
  // allowance is consumed first.
  int64_t wait = rateLimit(ctx, "mail-client:" + clientIp(ctx, req), l.mailPerClientPerHour, 3600 * 1000LL);
  // Reached only when the client allowance passed. It takes the single per-address slot for
  // mailPerAddressSeconds.
  if (!wait) wait = rateLimit(ctx, "mail:" + email, 1, l.mailPerAddressSeconds * 1000LL);
  // peek checks the global hourly bucket without consuming it. mailSent consumes it later.
  if (!wait) wait = ctx.limiter.peek("mail:*", l.mailPerHour, 3600 * 1000LL);
  if (wait) {
    // The nonzero wait from whichever check failed becomes the Retry-After value.
    res.set_header("Retry-After", std::to_string(wait));
    authError(res, 429, "over_email_send_rate_limit", "email rate limit exceeded");
    return false;
  }
  return true;
}

void mailSent(Context& ctx) {
  // Consumes one unit of the global hourly ceiling. It should be called only after a mail was
  // actually written inside a committed transaction.
  rateLimit(ctx, "mail:*", ctx.config.limits.mailPerHour, 3600 * 1000LL);
}

bool limited(Context& ctx, http::Response& res, const std::string& key, double capacity, int64_t periodMs) {
  // Returns true only after the 429 response is already written, so the caller should simply
  // return.
  if (int64_t wait = rateLimit(ctx, key, capacity, periodMs)) {
    res.set_header("Retry-After", std::to_string(wait));
    authError(res, 429, "over_request_rate_limit", "Request rate limit reached");
    return true;
  }
  return false;
}

Row createUser(Context& ctx, Conn& c, const std::string& email, const std::optional<std::string>& hash,
               const json& data, bool confirmed) {
  // A single timestamp is used for created_at, updated_at and, when confirmed, email_confirmed_at;
  // the query reuses placeholder $7 for both created and updated.
  std::string id = newUuid(), now = nowIso();
  // Non-object data, such as an array or string, is stored as an empty user_metadata object.
  json meta = data.is_object() ? data : json::object();
  json app = {{"provider", "email"}, {"providers", json::array({"email"})}};
  // A nullopt hash stores a NULL password_hash. passwordGrant then refuses every password for that
  // account, so it can only sign in by link or through the identity provider.
  c.exec(
      "INSERT INTO users (id, email, password_hash, email_confirmed_at, user_metadata, app_metadata, "
      "created_at, "
      "updated_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$7)",
      {id, email, hash ? Value(*hash) : Value(nullptr), confirmed ? Value(now) : Value(nullptr), meta.dump(),
       app.dump(), now});
  std::string name =
      meta.contains("full_name") && meta["full_name"].is_string() ? meta["full_name"].get<std::string>() : "";
  c.exec("INSERT INTO profiles (id, display_name, created_at, updated_at) VALUES ($1,$2,$3,$3)",
         {id, name.empty() ? Value(nullptr) : Value(name.substr(0, 255)), now});
  (void)ctx;
  // The row is read back inside the same transaction so the caller sees the row exactly as stored.
  return *userById(c, id);
}

std::optional<json> body(const http::Request& req, http::Response& res) {
  auto j = parseBody(req.body);
  // Unparsable bodies and non-object bodies both get a 400 bad_json response. Callers must return
  // without writing anything more.
  if (!j || !j->is_object()) {
    authError(res, 400, "bad_json", "Could not parse request body as JSON");
    return std::nullopt;
  }
  return j;
}

// The signed-in caller of /user and /logout: a valid token whose session still exists.
std::optional<Row> sessionCaller(Context& ctx, const http::Request& req, http::Response& res,
                                 std::string& sessionId) {
  Caller who = authenticate(ctx, req);
  if (who.anonymous) {
    // No token at all gives 401 no_authorization. A token that fails verification gives 403 with
    // the JWT error text.
    authError(res, who.invalid ? 403 : 401, who.invalid ? "bad_jwt" : "no_authorization",
              who.invalid ? std::string(jwtErrorText(who.error)) : "This endpoint requires a Bearer token");
    return std::nullopt;
  }
  // A token without a session_id claim yields "", which matches no session and ends in
  // session_not_found.
  sessionId = who.claims.value("session_id", "");
  // The session must exist and belong to the token's subject. A session deleted by logout or
  // refresh reuse makes a still-unexpired access token useless here.
  auto s = ctx.db->query("SELECT id FROM sessions WHERE id = $1 AND user_id = $2", {sessionId, who.uid});
  auto u = userById(*ctx.db, who.uid);
  if (s.empty() || !u) {
    authError(res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return std::nullopt;
  }
  return u;
}

// Its rates were taken by signInTurn before it waited for the hashing pool.
void passwordGrant(Context& ctx, http::Response& res, const json& b) {
  // The password is taken as given, without trimming.
  std::string email = normalEmail(str(b, "email")), password = str(b, "password");
  auto user = email.empty() ? std::nullopt : userByEmail(*ctx.db, email);
  // hasHash is false both for an unknown address and for an account stored without a password.
  bool hasHash = user && (*user)["password_hash"].is_string();
  // Always run one verification so a missing account takes as long as a wrong password.
  bool ok = verifyPassword(hasHash ? (*user)["password_hash"].get<std::string>() : dummyPasswordHash(),
                           password.substr(0, kMaxPassword)) &&
            hasHash && password.size() <= kMaxPassword;
  // An unknown address, a password-less account, a wrong password and an over-long password all
  // give the same answer.
  if (!ok) return authError(res, 400, "invalid_credentials", "Invalid login credentials");
  // This is checked only after the password matched, so the unconfirmed message reaches only
  // someone who knows the password.
  if ((*user)["email_confirmed_at"].is_null())
    return authError(res, 400, "email_not_confirmed", "Email not confirmed");
  json session;
  // last_sign_in_at, the session and the refresh token are written together in one transaction.
  ctx.db->tx([&](Conn& c) { session = newSession(ctx, c, (*user)["id"].get<std::string>(), "password"); });
  sendJson(res, 200, session);
}

void refreshGrant(Context& ctx, http::Response& res, const json& b) {
  std::string token = str(b, "refresh_token");
  json session;
  std::string failure;
  ctx.db->tx([&](Conn& c) {
    // The lookup is by the hash of the presented token. The connection's forUpdate() suffix is
    // appended to lock the row where the database supports it.
    auto rows = c.query(
        "SELECT r.token_hash, r.revoked_at, r.session_id, s.user_id FROM refresh_tokens r "
        "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = $1" +
            std::string(c.forUpdate()),
        {sha256Hex(token)});
    // An empty token is reported as not found, the same as an unknown one.
    if (token.empty() || rows.empty()) {
      failure = "refresh_token_not_found";
      return;
    }
    const Row& r = rows[0];
    std::string sessionId = r["session_id"], userId = r["user_id"];
    // The child is computed before branching, so first use and reuse within the grace period
    // return the identical token.
    std::string child = childToken(ctx, token);
    int64_t now = nowMillis();
    // First use: the parent is marked revoked and its child inserted.
    if (r["revoked_at"].is_null()) {
      // Windows refreshing together send the same token at once. The row lock above makes the later ones
      // wait and then see it used (within the grace period: the same child); the conditions below keep
      // that true even where the lock is not taken, so the child is made once and never collides.
      c.exec("UPDATE refresh_tokens SET revoked_at = $1 WHERE token_hash = $2 AND revoked_at IS NULL",
             {now, sha256Hex(token)});
      // ON CONFLICT DO NOTHING lets a concurrent first use that already inserted the same child
      // succeed without error.
      c.exec(
          "INSERT INTO refresh_tokens (id, token_hash, session_id, parent_hash, created_at) VALUES "
          "($1,$2,$3,$4,$5) ON CONFLICT (token_hash) DO NOTHING",
          {newUuid(), sha256Hex(child), sessionId, sha256Hex(token), nowIso()});
    } else if (now - r["revoked_at"].get<int64_t>() > kRefreshReuseMs) {
      // A used token came back after the grace period: treat the whole session as stolen.
      c.exec("DELETE FROM sessions WHERE id = $1", {sessionId});
      failure = "refresh_token_already_used";
      return;
    }
    // Reached on first use or on reuse within the grace period. For example, revoked at t and
    // presented at t+4000 ms, 4000 ≤ 10000, so it falls through to the same child; at t+12000 ms
    // the session is deleted instead.
    c.exec("UPDATE sessions SET refreshed_at = $1 WHERE id = $2", {nowIso(), sessionId});
    // A user missing after the join is still reported as refresh_token_not_found.
    auto user = userById(c, userId);
    if (!user) {
      failure = "refresh_token_not_found";
      return;
    }
    // The amr method is always recorded as "password" on refresh, whatever method began the
    // session.
    session = sessionJson(ctx, *user, sessionId, child, "password");
  });
  // Each failure string maps to its message, and any other non-empty failure is the already-used
  // case.
  if (failure == "refresh_token_not_found")
    return authError(res, 400, failure, "Invalid Refresh Token: Refresh Token Not Found");
  if (!failure.empty()) return authError(res, 400, failure, "Invalid Refresh Token: Already Used");
  sendJson(res, 200, session);
}

void pkceGrant(Context& ctx, http::Response& res, const json& b) {
  std::string code = str(b, "auth_code"), verifier = str(b, "code_verifier");
  // The verifier length is checked before any database work, using the same 43 to 128 range that
  // validChallenge applies to challenges.
  if (code.empty() || verifier.size() < 43 || verifier.size() > 128)
    return authError(res, 400, "validation_failed",
                     "invalid request: both auth code and code verifier should be non-empty");
  json session;
  std::string failure;
  ctx.db->tx([&](Conn& c) {
    // Flows whose code was never issued have a NULL auth_code_hash and cannot match a hashed code.
    auto rows = c.query("SELECT * FROM flow_states WHERE auth_code_hash = $1", {sha256Hex(code)});
    if (rows.empty()) {
      failure = "flow_state_not_found";
      return;
    }
    const Row& f = rows[0];
    // An expired or never-issued code deletes its flow, so a late exchange cannot be retried.
    if (f["auth_code_expires"].is_null() || f["auth_code_expires"].get<int64_t>() < nowMillis()) {
      c.exec("DELETE FROM flow_states WHERE id = $1", {jsonToValue(f["id"])});
      failure = "flow_state_expired";
      return;
    }
    std::string expected = f["code_challenge"];
    // For s256 the expected value is the base64url SHA-256 of the verifier; for plain it is the
    // verifier itself.
    std::string actual = f["code_challenge_method"] == "plain" ? verifier : base64urlEncode(sha256(verifier));
    // On a mismatch the flow is kept, so the right verifier can still succeed until the code
    // expires.
    if (!constantTimeEqual(expected, actual)) {
      failure = "bad_code_verifier";
      return;
    }
    // Deleting the flow in the same transaction that creates the session makes each auth code
    // usable only once.
    c.exec("DELETE FROM flow_states WHERE id = $1", {jsonToValue(f["id"])});
    // Records the amr method: recovery and oauth keep their kind, and every other kind, such as
    // signup or magiclink, counts as otp.
    std::string how = f["kind"] == "recovery" ? "recovery" : f["kind"] == "oauth" ? "oauth" : "otp";
    session = newSession(ctx, c, f["user_id"].get<std::string>(), how);
  });
  // Maps the failures to 404 for unknown, 400 for expired and 403 for a wrong verifier.
  if (failure == "flow_state_not_found")
    return authError(res, 404, failure, "invalid flow state, no valid flow state found");
  if (failure == "flow_state_expired") return authError(res, 400, failure, "Flow state has expired");
  if (failure == "bad_code_verifier")
    return authError(res, 403, failure, "code challenge does not match previously saved code verifier");
  sendJson(res, 200, session);
}

// The account a sign-up or sign-in body names, as the hashing pool's fair share counts it ("" when the body
// names none, and the handler will refuse it without hashing).
std::string accountOf(const http::Request& req) {
  // Parses the body separately from the handler. An unparsable body or an absent email gives "",
  // meaning no pool place is needed.
  auto b = parseBody(req.body);
  std::string email = b ? normalEmail(str(*b, "email")) : "";
  return email.empty() ? "" : "account:" + email;
}

// A password sign-in's rates, taken before it waits for the hashing pool: per client address across every
// e-mail (one password tried on many accounts), then per account and address. Refused sign-ins never take
// a place in the pool.
std::optional<std::string> signInTurn(Context& ctx, const http::Request& req, http::Response& res) {
  // Returns nullopt only after a 429 has been written. Otherwise it returns the account key under
  // which the hashing pool shares its places.
  const auto& l = ctx.config.limits;
  auto b = parseBody(req.body);
  std::string email = b ? normalEmail(str(*b, "email")) : "";
  // The client-wide allowance is taken first, across all addresses, before the per-account check.
  if (limited(ctx, res, "signin-client:" + clientIp(ctx, req), l.signInPerClientPerMinute, 60000))
    return std::nullopt;
  if (limited(ctx, res, "signin:" + email + "|" + clientIp(ctx, req), l.signInPerMinute, 60000))
    return std::nullopt;
  // Even a body without an address is verified against the dummy hash, so it hashes too.
  return "account:" + email;
}

// A password change: a few an hour per account, then one of the account's places in the hashing pool. A
// request without a password, or whose token is refused by the handler, hashes nothing.
std::optional<std::string> passwordChangeTurn(Context& ctx, const http::Request& req, http::Response& res) {
  // Returns "" without taking any rate when the body has no string password, since the handler
  // then hashes nothing.
  auto b = parseBody(req.body);
  if (!b || !b->is_object() || !b->contains("password") || !(*b)["password"].is_string()) return "";
  Caller who = authenticate(ctx, req);
  // A missing or invalid token also gets "", leaving sessionCaller in the handler to refuse it.
  if (who.anonymous) return "";
  if (limited(ctx, res, "password-change:" + who.uid, ctx.config.limits.passwordChangesPerHour,
              3600 * 1000LL))
    return std::nullopt;
  // The pool's share is keyed by user id rather than by e-mail.
  return "user:" + who.uid;
}

// POST /signup: a new account, with a session at once (auto-confirm) or a confirmation mail.
void signUp(Context& ctx, const http::Request& req, http::Response& res) {
  auto b = body(req, res);
  if (!b) return;
  std::string email = normalEmail(str(*b, "email")), password = str(*b, "password");
  // Every validation error is reported before any rate is taken, so malformed requests do not use
  // up the client's sign-up allowance.
  if (!validEmail(email))
    return authError(res, 400, "validation_failed", "Unable to validate email address: invalid format");
  // The lengths are counted in bytes, so multi-byte characters count more than once.
  if (password.size() < 8)
    return authError(res, 422, "weak_password", "Password should be at least 8 characters.",
                     {{"weak_password", {{"reasons", json::array({"length"})}}}});
  if (password.size() > kMaxPassword)
    return authError(res, 422, "weak_password", "Password should be at most 1024 characters.",
                     {{"weak_password", {{"reasons", json::array({"length"})}}}});
  std::string challenge = str(*b, "code_challenge"), method = str(*b, "code_challenge_method");
  // The challenge is optional; when present, it must pass validChallenge together with its method.
  if (!challenge.empty() && !validChallenge(challenge, method))
    return authError(res, 400, "validation_failed", "Invalid code challenge");
  if (limited(ctx, res, "signup-client:" + clientIp(ctx, req), ctx.config.limits.signUpPerClientPerHour,
              3600 * 1000LL))
    return;
  // This early check, made outside the transaction, spares a hash for a known address. The check
  // at 428 repeats it for concurrent sign-ups.
  if (userByEmail(*ctx.db, email))
    return authError(res, 422, "user_already_exists", "User already registered");
  // With autoConfirm set, the account is confirmed and a session returned at once; otherwise a
  // confirmation link is mailed.
  bool confirm = !ctx.config.autoConfirm;
  // Mail limits apply only when a mail will be sent.
  if (confirm && !mailAllowed(ctx, req, email, res)) return;
  // The password is hashed before the transaction opens, so no database transaction stays open
  // during the hash.
  std::string hash = hashPassword(password);
  // redirect_to is read from the query string, not from the body.
  std::string redirect = redirectTarget(ctx, req.get_param_value("redirect_to"));
  json out;
  bool taken = false;
  ctx.db->tx([&](Conn& c) {
    if (userByEmail(c, email)) {
      taken = true;
      return;
    }
    Row user = createUser(ctx, c, email, hash, b->contains("data") ? (*b)["data"] : json::object(), !confirm);
    if (confirm) {
      sendLink(ctx, c, user, "signup", redirect, challenge, method);
      out = userJson(user);
    } else {
      // In auto-confirm mode the response is the full session rather than the user object.
      out = newSession(ctx, c, user["id"], "password");
    }
  });
  if (taken) return authError(res, 422, "user_already_exists", "User already registered");
  // The global ceiling is counted only after the transaction that queued the mail has run.
  if (confirm) mailSent(ctx);
  sendJson(res, 200, out);
}

// POST /token: password sign-in, refresh-token rotation and PKCE code exchange.
void grantToken(Context& ctx, const http::Request& req, http::Response& res) {
  auto b = body(req, res);
  if (!b) return;
  // grant_type comes from the query string, and the body has already been checked to be a JSON
  // object.
  std::string grant = req.get_param_value("grant_type");
  if (grant == "password") return passwordGrant(ctx, res, *b);
  if (grant == "refresh_token") return refreshGrant(ctx, res, *b);
  if (grant == "pkce") return pkceGrant(ctx, res, *b);
  authError(res, 400, "unsupported_grant_type", "unsupported_grant_type");
}

// POST /otp and /recover: an e-mailed sign-in, sign-up or recovery link.
void requestLink(Context& ctx, const std::string& kind, const http::Request& req, http::Response& res) {
  auto b = body(req, res);
  if (!b) return;
  std::string email = normalEmail(str(*b, "email"));
  if (!validEmail(email))
    return authError(res, 400, "validation_failed", "Unable to validate email address: invalid format");
  std::string challenge = str(*b, "code_challenge"), method = str(*b, "code_challenge_method");
  if (!challenge.empty() && !validChallenge(challenge, method))
    return authError(res, 400, "validation_failed", "Invalid code challenge");
  if (!mailAllowed(ctx, req, email, res)) return;
  std::string redirect = redirectTarget(ctx, req.get_param_value("redirect_to"));
  // create_user defaults to true, and only an explicit JSON false turns it off. Recovery never
  // creates an account.
  bool create = kind == "magiclink" && (!b->contains("create_user") || (*b)["create_user"] != false);
  bool refused = false, sent = false;
  ctx.db->tx([&](Conn& c) {
    // sent is cleared at the start of the transaction body, so it is true only when this body
    // reached sendLink.
    sent = false;
    auto user = userByEmail(c, email);
    // A newly created account has no password and is unconfirmed, so it receives a signup link.
    if (!user && create) {
      user =
          createUser(ctx, c, email, std::nullopt, b->contains("data") ? (*b)["data"] : json::object(), false);
    }
    // An unknown address with creation disabled gives a 422 for magiclink. For recovery it gives
    // the usual 200 with no mail sent.
    if (!user) {
      refused = kind == "magiclink";
      return;  // a reset for an unknown address answers the same as a real one
    }
    bool unconfirmed = (*user)["email_confirmed_at"].is_null();
    // A magiclink request for an unconfirmed account sends a signup link instead, while recovery
    // keeps its own type.
    sendLink(ctx, c, *user, kind == "magiclink" && unconfirmed ? "signup" : kind, redirect, challenge,
             method);
    sent = true;
  });
  // The global ceiling counts only requests that actually queued a mail.
  if (sent) mailSent(ctx);
  if (refused) return authError(res, 422, "otp_disabled", "Signups not allowed for otp");
  sendJson(res, 200, json::object());
}

// GET /verify: the target of e-mailed links, opened by a browser.
void verifyLink(Context& ctx, const http::Request& req, http::Response& res) {
  std::string token = req.get_param_value("token");
  std::string type = req.get_param_value("type");
  std::string requested = req.get_param_value("redirect_to");
  // redirect starts at siteUrl, is replaced by the token's stored redirect_to, and then by the
  // requested one if that is allowed.
  std::string redirect = ctx.config.siteUrl, error, code;
  json session;
  ctx.db->tx([&](Conn& c) {
    auto rows = c.query("SELECT * FROM one_time_tokens WHERE token_hash = $1", {sha256Hex(token)});
    // The stored and requested types must match, except that signup and magiclink are accepted for
    // each other; for example, a signup link opened with type=magiclink still works.
    bool typeOk =
        !rows.empty() && (rows[0]["type"] == type || (type == "magiclink" && rows[0]["type"] == "signup") ||
                          (type == "signup" && rows[0]["type"] == "magiclink"));
    // The stored redirect_to went through redirectTarget when the link was made.
    if (!rows.empty()) redirect = rows[0]["redirect_to"];
    // typeOk is false whenever rows is empty, so rows[0] is never read on an unknown token. Used,
    // expired or mismatched tokens all give otp_expired.
    if (token.empty() || !typeOk || !rows[0]["used_at"].is_null() ||
        rows[0]["expires"].get<int64_t>() < nowMillis()) {
      error = "otp_expired";
      return;
    }
    const Row& t = rows[0];
    std::string now = nowIso();
    // Marking the token used inside the transaction makes each link single-use.
    c.exec("UPDATE one_time_tokens SET used_at = $1 WHERE id = $2", {now, jsonToValue(t["id"])});
    // Only a still-unconfirmed address gets the timestamp, so an earlier confirmation time is
    // kept.
    c.exec(
        "UPDATE users SET email_confirmed_at = $1, updated_at = $1 WHERE id = $2 "
        "AND email_confirmed_at IS NULL",
        {now, jsonToValue(t["user_id"])});
    // A link created with a PKCE challenge yields an auth code for pkceGrant; otherwise a session
    // is issued here.
    if (t["flow_id"].is_string()) {
      // The code is returned only in the redirect. The flow stores its hash with a five-minute
      // expiry.
      code = newUuid();
      c.exec(
          "UPDATE flow_states SET auth_code_hash = $1, auth_code_expires = $2 "
          "WHERE id = $3",
          {sha256Hex(code), nowMillis() + kAuthCodeMs, jsonToValue(t["flow_id"])});
    } else {
      session = newSession(ctx, c, t["user_id"], "otp");
    }
  });
  // An allowed redirect_to from the request overrides the stored one, on error as well as on
  // success.
  if (redirectAllowed(ctx.config, requested)) redirect = requested;
  std::string target;
  if (!error.empty()) {
    target = withQuery(redirect,
                       "error=access_denied&error_code=otp_expired&"
                       "error_description=Email+link+is+invalid+or+has+expired");
  } else if (!code.empty()) {
    target = withQuery(redirect, "code=" + code);
  } else {
    // The session travels in the fragment, replacing any fragment already on the redirect URL.
    // type echoes the requested type.
    target = redirect.substr(0, redirect.find('#')) +
             "#access_token=" + session["access_token"].get<std::string>() +
             "&expires_at=" + std::to_string(session["expires_at"].get<int64_t>()) +
             "&expires_in=" + std::to_string(kAccessSeconds) +
             "&refresh_token=" + session["refresh_token"].get<std::string>() +
             "&token_type=bearer&type=" + type;
  }
  // A 303 makes the browser follow the Location with a GET.
  res.status = 303;
  res.set_header("Location", target);
}

void getUser(Context& ctx, const http::Request& req, http::Response& res) {
  std::string sessionId;
  auto user = sessionCaller(ctx, req, res, sessionId);
  // When sessionCaller fails it has already written the error, so nothing more is sent.
  if (user) sendJson(res, 200, userJson(*user));
}

// PUT /user: profile data and the password.
void updateUser(Context& ctx, const http::Request& req, http::Response& res) {
  std::string sessionId;
  auto user = sessionCaller(ctx, req, res, sessionId);
  if (!user) return;
  auto b = body(req, res);
  if (!b) return;
  std::optional<std::string> hash;
  // The password changes only when it is a string; any other value is ignored.
  if (b->contains("password") && (*b)["password"].is_string()) {
    std::string pw = (*b)["password"];
    // The hash is computed before the transaction, like in signUp.
    if (pw.size() < 8 || pw.size() > kMaxPassword)
      return authError(res, 422, "weak_password", "Password should be at least 8 characters.",
                       {{"weak_password", {{"reasons", json::array({"length"})}}}});
    hash = hashPassword(pw);
  }
  // An email field is accepted only if it normalizes to the current address.
  if (b->contains("email") && (*b)["email"].is_string() && normalEmail((*b)["email"]) != (*user)["email"])
    return authError(res, 422, "email_change_not_supported", "Changing the e-mail address is not supported");
  json meta = metadata(*user, "user_metadata");
  // Merges into the stored metadata: a null removes its key, any other value replaces it, and
  // unnamed keys stay as they are.
  if (b->contains("data") && (*b)["data"].is_object()) {
    for (auto& [k, v] : (*b)["data"].items()) {
      if (v.is_null())
        meta.erase(k);
      else
        meta[k] = v;
    }
  }
  // The merged metadata may not exceed 16 KiB as serialized JSON, checked before anything is
  // written.
  if (meta.dump().size() > 16 * 1024)
    return authError(res, 400, "validation_failed", "User metadata too large");
  std::string id = (*user)["id"];
  Row updated;
  ctx.db->tx([&](Conn& c) {
    // The metadata and password updates happen in one transaction, and the first update also sets
    // updated_at.
    c.exec("UPDATE users SET user_metadata = $1, updated_at = $2 WHERE id = $3", {meta.dump(), nowIso(), id});
    if (hash) c.exec("UPDATE users SET password_hash = $1 WHERE id = $2", {*hash, id});
    // The row is read back so the response shows exactly what was stored.
    updated = *userById(c, id);
  });
  sendJson(res, 200, userJson(updated));
}

// POST /logout with its three scopes.
void logOut(Context& ctx, const http::Request& req, http::Response& res) {
  std::string sessionId;
  auto user = sessionCaller(ctx, req, res, sessionId);
  if (!user) return;
  // Without a scope parameter the scope is global. A present but empty or unknown scope gets 400.
  std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
  std::string uid = (*user)["id"];
  // global deletes every session of the user, including the caller's own.
  if (scope == "global")
    ctx.db->exec("DELETE FROM sessions WHERE user_id = $1", {uid});
  else if (scope == "local")
    ctx.db->exec("DELETE FROM sessions WHERE id = $1", {sessionId});
  else if (scope == "others")
    ctx.db->exec("DELETE FROM sessions WHERE user_id = $1 AND id <> $2", {uid, sessionId});
  else
    return authError(res, 400, "validation_failed", "Unsupported logout scope");
  // A successful logout answers 204 with no body.
  res.status = 204;
}

// GET /authorize: Google and Apple sign-in. Only the development identity provider exists here; any
// other provider, and every provider outside development mode, is reported as not enabled.
void authorize(Context& ctx, const http::Request& req, http::Response& res) {
  std::string provider = req.get_param_value("provider");
  const auto& enabled = ctx.config.devProviders;
  // The provider must appear in config.devProviders; otherwise a 400 is returned before anything
  // is stored.
  if (std::find(enabled.begin(), enabled.end(), provider) == enabled.end())
    return authError(res, 400, "validation_failed", "Unsupported provider: provider is not enabled");
  std::string challenge = req.get_param_value("code_challenge");
  std::string method = req.get_param_value("code_challenge_method");
  // A valid PKCE challenge is mandatory here, unlike sign-up and e-mail links.
  if (!validChallenge(challenge, method))
    return authError(res, 400, "validation_failed", "A code challenge is required for this sign-in");
  std::string flowId = newUuid();
  // The flow starts without a user_id and expires after ten minutes. devIdpSubmit fills in the
  // user and the code.
  ctx.db->exec(
      "INSERT INTO flow_states (id, code_challenge, code_challenge_method, kind, "
      "expires, created_at, provider, redirect_to) VALUES ($1,$2,$3,'oauth',$4,$5,$6,$7)",
      {flowId, challenge, method == "plain" ? "plain" : "s256", nowMillis() + 10 * 60 * 1000, nowIso(),
       provider, redirectTarget(ctx, req.get_param_value("redirect_to"))});
  int64_t now = nowSeconds();
  // The state token names the flow and lasts 600 s, the same ten minutes as the flow. It is signed
  // with the JWT secret.
  std::string state =
      signJwt({{"purpose", "oauth-state"}, {"flow", flowId}, {"exp", now + 600}}, ctx.config.jwtSecret);
  res.status = 302;
  // Sends the browser to the development sign-in form with the provider and the state.
  res.set_header("Location",
                 ctx.config.apiUrl + "/__dev/idp?provider=" + urlEncode(provider) + "&state=" + state);
}

void settings(Context& ctx, const http::Request&, http::Response& res) {
  // google and apple are always reported as disabled, and mailer_autoconfirm reflects
  // config.autoConfirm.
  sendJson(res, 200,
           {{"external", {{"email", true}, {"google", false}, {"apple", false}}},
            {"disable_signup", false},
            {"mailer_autoconfirm", ctx.config.autoConfirm}});
}

// The development identity provider: a form that signs in as whatever address is typed.
void devIdpForm(Context& ctx, const http::Request& req, http::Response& res) {
  std::string provider = req.get_param_value("provider"), state = req.get_param_value("state");
  // Checks only the state token's signature and time here. The purpose and flow claims are checked
  // on submit.
  if (!verifyJwt(state, ctx.config.jwtSecret, nowSeconds(), "", 0).ok())
    return authError(res, 400, "bad_oauth_state", "OAuth state is invalid or has expired");
  // Only "apple" and "google" have display names; any other provider is refused here even if
  // configured.
  std::string shown = provider == "apple" ? "Apple" : provider == "google" ? "Google" : "";
  if (shown.empty()) return authError(res, 400, "validation_failed", "Unsupported provider");
  // No form-action: it would also govern the redirect back to the application after the post.
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  std::string page =
      "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>pagora development sign-in</title>"
      "<body style=\"font-family:sans-serif;max-width:28rem;margin:3rem auto\">"
      "<h1>Sign in with " +
      shown +
      " (development)</h1>"
      "<form method=\"post\" action=\"/__dev/idp\">"
      "<input type=\"hidden\" name=\"state\" value=\"" +
      state +
      "\">"
      "<p><label>Email<br><input name=\"email\" type=\"email\" required autofocus></label></p>"
      "<p><label>Name<br><input name=\"name\" type=\"text\" dir=\"auto\"></label></p>"
      "<p><button type=\"submit\">Continue</button></p></form></body></html>";
  res.set_content(page, "text/html; charset=utf-8");
}

void devIdpSubmit(Context& ctx, const http::Request& req, http::Response& res) {
  // The body is parsed as URL-encoded form fields.
  http::Params form = http::parseQueryText(req.body);
  auto field = [&](const char* k) {
    auto it = form.find(k);
    // A missing field reads as "".
    return it == form.end() ? std::string() : it->second;
  };
  JwtResult st = verifyJwt(field("state"), ctx.config.jwtSecret, nowSeconds(), "", 0);
  // Requiring purpose "oauth-state" and a string flow claim refuses other tokens signed with the
  // same secret, such as access tokens.
  if (!st.ok() || st.claims.value("purpose", "") != "oauth-state" || !st.claims["flow"].is_string())
    return authError(res, 400, "bad_oauth_state", "OAuth state is invalid or has expired");
  std::string address = normalEmail(field("email")), name = field("name").substr(0, 255);
  if (!validEmail(address))
    return authError(res, 400, "validation_failed", "Unable to validate email address: invalid format");
  std::string code, redirect;
  ctx.db->tx([&](Conn& c) {
    // user_id IS NULL limits each flow to one submit, since the update below sets user_id.
    auto flows = c.query("SELECT * FROM flow_states WHERE id = $1 AND kind = 'oauth' AND user_id IS NULL",
                         {st.claims["flow"].get<std::string>()});
    // A missing or expired flow leaves code empty, which becomes the 400 below.
    if (flows.empty() || flows[0]["expires"].get<int64_t>() < nowMillis()) return;
    std::string provider = flows[0]["provider"];
    redirect = flows[0]["redirect_to"];
    auto user = userByEmail(c, address);
    if (!user) {
      json data = name.empty() ? json::object() : json{{"full_name", name}};
      // An unknown address becomes a confirmed account without a password, named from the form.
      user = createUser(ctx, c, address, std::nullopt, data, true);
    }
    json app = metadata(*user, "app_metadata");
    json providers =
        app.contains("providers") && app["providers"].is_array() ? app["providers"] : json::array();
    // The provider is added to providers once, and an existing "provider" value is kept.
    if (std::find(providers.begin(), providers.end(), provider) == providers.end())
      providers.push_back(provider);
    app["providers"] = providers;
    if (!app.contains("provider")) app["provider"] = provider;
    std::string now = nowIso();
    // COALESCE keeps an earlier confirmation time.
    c.exec(
        "UPDATE users SET app_metadata = $1, email_confirmed_at = COALESCE(email_confirmed_at, $2), "
        "updated_at = $2 WHERE id = $3",
        {app.dump(), now, (*user)["id"].get<std::string>()});
    // Like verifyLink, the code is stored only as a hash with a five-minute expiry.
    code = newUuid();
    c.exec("UPDATE flow_states SET user_id = $1, auth_code_hash = $2, auth_code_expires = $3 WHERE id = $4",
           {(*user)["id"].get<std::string>(), sha256Hex(code), nowMillis() + kAuthCodeMs,
            flows[0]["id"].get<std::string>()});
  });
  if (code.empty()) return authError(res, 400, "bad_oauth_state", "OAuth state is invalid or has expired");
  res.status = 302;
  // The code is appended to the redirect stored with the flow by authorize.
  res.set_header("Location", withQuery(redirect, "code=" + code));
}

// The latest mails to an address, so a person or a test can follow the links.
void devOutbox(Context& ctx, const http::Request& req, http::Response& res) {
  // Returns at most 20 of the newest mails for the normalized address, without their bodies.
  auto rows = ctx.db->query(
      "SELECT id, to_email, subject, link, kind, created_at FROM outbox WHERE to_email = $1 "
      "ORDER BY created_at DESC LIMIT 20",
      {normalEmail(req.get_param_value("to"))});
  json out = json::array();
  for (auto& r : rows)
    out.push_back({{"id", r["id"]},
                   {"to", r["to_email"]},
                   {"subject", r["subject"]},
                   {"link", r["link"]},
                   {"kind", r["kind"]},
                   {"created_at", r["created_at"]}});
  sendJson(res, 200, out);
}

}  // namespace

void registerAuth(http::Server& server, Context& ctx) {
  // Auth bodies are small; the cap holds while they arrive.
  http::RouteOptions opts;
  // A body over the size cap gets a 413 in the auth error shape, carrying the API version header.
  opts.tooLarge = [](http::Response& res) {
    res.set_header("X-Supabase-Api-Version", "2024-01-01");
    authError(res, 413, "request_too_large", "Request body too large");
  };
  // Keyed routes refuse a request without the key from its head, before reading a body.
  opts.admit = [&ctx](const http::Request& req, http::Response& res) {
    // requireApiKey writes its own refusal when the key is missing.
    res.set_header("X-Supabase-Api-Version", "2024-01-01");
    return requireApiKey(ctx, req, res);
  };
  // keyless shares the other options but admits every request, for pages a browser opens directly.
  http::RouteOptions keyless = opts;
  keyless.admit = nullptr;
  // Requests that hash a password run on the hashing pool; when too many wait there, the answer is a
  // plain rate-limit refusal instead of a queue that grows.
  http::RouteOptions hashing = opts;
  // When the hashing pool is full the answer is a 429 with Retry-After 1.
  hashing.busy = [](http::Response& res) {
    res.set_header("X-Supabase-Api-Version", "2024-01-01");
    res.set_header("Retry-After", "1");
    authError(res, 429, "over_request_rate_limit", "Request rate limit reached");
  };
  // The three copies share the busy handler and differ only in how each names its pool share.
  http::RouteOptions signUps = hashing, signIn = hashing, userUpdates = hashing;
  signUps.hashes = [](const http::Request& req, http::Response&) -> std::optional<std::string> {
    // Sign-up takes a place under the account's e-mail, or none when the body names no address.
    return accountOf(req);
  };
  signIn.hashes = [&ctx](const http::Request& req, http::Response& res) -> std::optional<std::string> {
    // Only the password grant hashes; refresh and pkce grants get "" and no pool place.
    if (req.get_param_value("grant_type") != "password") return "";
    return signInTurn(ctx, req, res);
  };
  userUpdates.hashes = [&ctx](const http::Request& req, http::Response& res) -> std::optional<std::string> {
    return passwordChangeTurn(ctx, req, res);
  };

  // Every auth response names the API version, so the client reads `code` as the error code.
  auto guarded = [&ctx](auto fn, bool needKey = true) {
    return [&ctx, fn, needKey](const http::Request& req, http::Response& res) {
      res.set_header("X-Supabase-Api-Version", "2024-01-01");
      if (needKey && !requireApiKey(ctx, req, res)) return;
      fn(ctx, req, res);
    };
  };
  auto link = [](const std::string& kind) {
    // Binds kind so /otp and /recover share requestLink.
    return [kind](Context& ctx, const http::Request& req, http::Response& res) {
      requestLink(ctx, kind, req, res);
    };
  };

  server.Post("/auth/v1/signup", guarded(signUp), signUps);
  server.Post("/auth/v1/token", guarded(grantToken), signIn);
  server.Post("/auth/v1/otp", guarded(link("magiclink")), opts);
  server.Post("/auth/v1/recover", guarded(link("recovery")), opts);
  // Opened by a browser from a mail, so no API key.
  server.Get("/auth/v1/verify", guarded(verifyLink, false), keyless);
  server.Get("/auth/v1/user", guarded(getUser), opts);
  server.Put("/auth/v1/user", guarded(updateUser), userUpdates);
  server.Post("/auth/v1/logout", guarded(logOut), opts);
  // authorize is opened by browser navigation, so it needs no API key.
  server.Get("/auth/v1/authorize", guarded(authorize, false), keyless);
  server.Get("/auth/v1/settings", guarded(settings), opts);

  // plain adds neither the version header nor a key check.
  auto plain = [&ctx](auto fn) {
    return [&ctx, fn](const http::Request& req, http::Response& res) { fn(ctx, req, res); };
  };
  // The development identity provider routes exist only in dev mode with at least one provider
  // configured.
  if (ctx.config.dev && !ctx.config.devProviders.empty()) {
    server.Get("/__dev/idp", plain(devIdpForm));
    server.Post("/__dev/idp", plain(devIdpSubmit));
  }
  // The outbox viewer is registered only in dev mode.
  if (ctx.config.dev) server.Get("/__dev/outbox", plain(devOutbox));
}

}  // namespace pagora::cloud
