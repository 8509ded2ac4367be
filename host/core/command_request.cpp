/*
 * Splits a command-channel body at its first newline into the JSON message and trailing raw bytes,
 * refuses it unless the message carries the matching token, and only then decodes the command name
 * from the path and takes the arguments object.
 */
#include "command_request.h"

#include "assets.h"
#include "scripts.h"

namespace pagora {

std::variant<CommandRequest, Reply> parseCommandRequest(std::string_view path, std::string body,
                                                        std::string_view token) {
  CommandRequest request;
  // The message is JSON text and so holds no raw newline: the first one ends it.
  if (auto nl = body.find('\n'); nl != std::string::npos) {
    request.data = body.substr(nl + 1);
    body.resize(nl);
  }
  // Parsing without exceptions turns bad JSON into a discarded value, which fails is_object and is
  // refused like a wrong token.
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      !tokensEqual(message["token"].get<std::string>(), token)) {
    return Reply::error("request refused", "NotAllowedError");
  }
  auto command = percentDecode(path.starts_with('/') ? path.substr(1) : std::string_view());
  request.args = message.value("args", nlohmann::json::object());
  if (!command || !request.args.is_object()) return Reply::error("malformed request");
  request.command = std::move(*command);
  return request;
}

}  // namespace pagora
