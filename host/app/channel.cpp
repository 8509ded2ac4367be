/*
 * Handles the IPC scheme. serve refuses, without reading the body, any request that does not come
 * from an application page in a known window by POST. It then has parseCommandRequest check the
 * path and body against the process token. An accepted request is kept referenced and handed to
 * run, which routes it. The two program commands go to the background for any window. The rest
 * require a permitted window and then go to seams, to FileAccess for "fs." names, or to the window
 * services. finish writes each Reply as the HTTP response.
 */
#include "channel.h"

#include <cstring>

#include "identity.h"
#include "respond.h"
#include "services.h"

namespace pagora {

namespace {

// Json and Bytes replies become a 200 with their media type. An Error becomes a 500 whose status
// text is the error's name, or "Error" when the name is empty.
void finish(WebKitURISchemeRequest* request, const Reply& reply) {
  auto headers = [](const char* type) {
    return Headers{{"Access-Control-Allow-Origin", kAppOrigin}, {"Cache-Control", "no-store"}, {"Content-Type", type}};
  };
  switch (reply.kind) {
    case Reply::Kind::Json:
      respond(request, 200, "OK", reply.body, headers("application/json"));
      break;
    case Reply::Kind::Bytes:
      respond(request, 200, "OK", reply.body, headers("application/octet-stream"));
      break;
    case Reply::Kind::Error:
      respond(request, 500, reply.name.empty() ? "Error" : reply.name.c_str(), reply.body,
              headers("text/plain; charset=utf-8"));
      break;
  }
}

}  // namespace

CommandChannel::CommandChannel(WebKitWebContext* context, const Config& config, Windows& windows,
                               LaunchFile& launch, WindowServices& services, FileAccess& files,
                               Background& background, Seams& seams)
    : config_(config),
      windows_(windows),
      launch_(launch),
      services_(services),
      files_(files),
      background_(background),
      seams_(seams) {
  webkit_web_context_register_uri_scheme(
      context, kIpcScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<CommandChannel*>(self)->serve(r); }, this,
      nullptr);
}

void CommandChannel::serve(WebKitURISchemeRequest* request) {
  // Only pages of the application, in one of our windows, holding this process's token, may talk.
  AppWindow* window = windows_.forView(webkit_uri_scheme_request_get_web_view(request));
  const char* viewUri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!window || !isAppUri(viewUri) || !method || std::strcmp(method, "POST") != 0) {
    finish(request, Reply::error("request refused", "NotAllowedError"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing path is parsed as an empty string.
  auto parsed = parseCommandRequest(path ? path : "", readBody(request), config_.token);
  if (auto* refused = std::get_if<Reply>(&parsed)) {
    finish(request, *refused);
    return;
  }
  // The extra reference keeps the request valid until done runs, which may be later, after
  // background work. Copies of the callback share it, and it is released when the last copy goes.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), GObjectUnref());
  run(*window, std::get<CommandRequest>(std::move(parsed)), [held](Reply reply) { finish(held.get(), reply); });
}

void CommandChannel::run(AppWindow& window, CommandRequest request, std::function<void(Reply)> done) {
  const std::string& command = request.command;
  // The two program commands are answered for every window, off the main thread (the launch file
  // may be large).
  if (command == "launch_file_name" || command == "take_launch_file") {
    // command is copied into the job because request is gone by the time the worker runs.
    background_.run([this, command] { return *handleProgramCommand(launch_, command); }, std::move(done));
    return;
  }
  // This check comes after the program commands, so every application window may still call those
  // two.
  if (!mayCallServices(window.label)) {
    done(Reply::error("window \"" + window.label + "\" may not call host services", "NotAllowedError"));
    return;
  }
  // A reply from seams takes precedence over every real service.
  if (auto reply = seams_.command(command)) {
    done(std::move(*reply));
    return;
  }
  if (command.starts_with("fs.")) {
    // files_.run returns false for an "fs." name it does not know. done is only moved from when
    // the name is known, so it is still usable here.
    if (!files_.run(window, command, request.args, request.data, done)) {
      done(Reply::error("unknown host service: " + command, "NotSupportedError"));
    }
    return;
  }
  // Window services answer synchronously on the main thread.
  done(services_.run(window, command, request.args));
}

}  // namespace pagora
