/*
 * Builds WebKit custom-scheme responses with exact headers, reads request bodies whole, recognises
 * the application's own addresses and formats the clock; the string form of respond wraps its body
 * in GBytes and hands off to the other form.
 */
#include "respond.h"

#include <chrono>
#include <cstring>

#include "gobject.h"
#include "identity.h"

namespace pagora {

namespace {

// The string moves to the heap and is deleted by the GBytes free function, so the bytes stay valid
// for as long as any stream holds them.
GBytes* bytesOf(std::string data) {
  auto* owned = new std::string(std::move(data));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

}  // namespace

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
             const Headers& headers) {
  GBytesPtr bytes(bytesOf(std::move(body)));
  respond(request, status, reason, bytes.get(), headers);
}

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* body,
             const Headers& headers) {
  const gint64 length = static_cast<gint64>(g_bytes_get_size(body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  // Ownership of the headers passes to the response.
  webkit_uri_scheme_response_set_http_headers(response.get(), h);
  // Content-Type is matched without regard to case and also set on the response directly.
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string readBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (!in) return body;
  auto owned = adopt(in);
  char buf[8192];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    // A read error (negative) ends the loop like end of stream, keeping what was already read.
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  return body;
}

bool isAppUri(const char* uri) {
  // The origin must be followed by a slash or the string's end, so the origin followed by any
  // other character is rejected.
  return uri && g_str_has_prefix(uri, kAppOrigin) &&
         (uri[std::strlen(kAppOrigin)] == '/' || uri[std::strlen(kAppOrigin)] == 0);
}

std::string nowMillis() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace pagora
