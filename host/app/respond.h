#pragma once

// Answering WebKit's custom-scheme requests, shared by the asset server and the command channel.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace pagora {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes the request with `body` and exactly these headers (Content-Type among them: once the
// headers are set by hand WebKit takes the type from them alone).
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
             const Headers& headers);
// The same with a body already held in a GBytes (the response takes its own reference).
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* body,
             const Headers& headers);

// The whole request body (empty when there is none).
std::string readBody(WebKitURISchemeRequest* request);

// True for an address of the served application.
bool isAppUri(const char* uri);

// Milliseconds since the epoch, as text (window labels "main-<ms>").
std::string nowMillis();

}  // namespace pagora
