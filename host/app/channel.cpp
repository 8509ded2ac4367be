// Command channel: the page's fetch() requests to the host's scheme, authenticated by this
// process's token, dispatched to the program commands, the window services or file access.
#include <cstring>

#include "host.h"
#include "identity.h"
#include "respond.h"
#include "services.h"

namespace pagora {

void Host::finishRequest(WebKitURISchemeRequest* request, const Reply& reply) {
  const Headers cors{{"Access-Control-Allow-Origin", kAppOrigin},
                                                              {"Cache-Control", "no-store"}};
  auto with = [&](const char* type) {
    auto h = cors;
    h.emplace_back("Content-Type", type);
    return h;
  };
  switch (reply.kind) {
    case Reply::Kind::Json:
      respond(request, 200, "OK", reply.body, with("application/json"));
      break;
    case Reply::Kind::Bytes:
      respond(request, 200, "OK", reply.body, with("application/octet-stream"));
      break;
    case Reply::Kind::Error:
      respond(request, 500, reply.name.empty() ? "Error" : reply.name.c_str(), reply.body,
              with("text/plain; charset=utf-8"));
      break;
  }
}

void Host::serveCommand(WebKitURISchemeRequest* request) {
  // Only pages of the application, in one of our windows, holding this process's token, may talk.
  Window* window = windowForView(webkit_uri_scheme_request_get_web_view(request));
  const char* viewUri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!window || !isAppUri(viewUri) || !method || std::strcmp(method, "POST") != 0) {
    finishRequest(request, Reply::error("request refused", "NotAllowedError"));
    return;
  }
  // Body: the JSON message, optionally followed by a newline and raw bytes (file contents).
  std::string body = readBody(request);
  std::string data;
  if (auto nl = body.find('\n'); nl != std::string::npos) {
    data = body.substr(nl + 1);
    body.resize(nl);
  }
  nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      !tokensEqual(message["token"].get<std::string>(), config_.token)) {
    finishRequest(request, Reply::error("request refused", "NotAllowedError"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto command = percentDecode(path && *path == '/' ? path + 1 : "");
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (!command || !args.is_object()) {
    finishRequest(request, Reply::error("malformed request"));
    return;
  }
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               GObjectUnref());
  runCommand(*window, *command, args, std::move(data),
             [held](Reply reply) { finishRequest(held.get(), reply); });
}

void Host::runCommand(Window& window, const std::string& command, const nlohmann::json& args,
                      std::string data, std::function<void(Reply)> done) {
  // The two program commands are answered for every window, off the main thread (the launch file
  // may be large).
  if (command == "launch_file_name" || command == "take_launch_file") {
    runInBackground([this, command] { return *handleProgramCommand(launch_, command); }, std::move(done));
    return;
  }
  if (!mayCallServices(window.label)) {
    done(Reply::error("window \"" + window.label + "\" may not call host services", "NotAllowedError"));
    return;
  }
  if (command.starts_with("fs.")) {
    if (!runFileService(window, command, args, data, done)) {
      done(Reply::error("unknown host service: " + command, "NotSupportedError"));
    }
    return;
  }
  done(runService(window, command, args));
}

void Host::runInBackground(std::function<Reply()> work, std::function<void(Reply)> done) {
  workers_.post([this, work = std::move(work), done = std::move(done)]() mutable {
    Reply reply = Reply::json("null");
    try {
      reply = work();
    } catch (const FsError& e) {
      reply = Reply::error(e.what(), e.name());
    } catch (const std::exception& e) {
      reply = Reply::error(e.what());
    }
    mainQueue_.post([done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
  });
}

}  // namespace pagora
