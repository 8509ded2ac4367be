#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "launch.h"

namespace pagora {

// A call the page made over the command channel: POST <channel origin>/<command>, whose body is
// the JSON message {"token": "…", "args": {…}}, optionally followed by a newline and raw bytes
// (the contents of a file being written).
struct CommandRequest {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string data;
};

// Reads a request's path and body. Without this process's token the answer is "request refused"
// (NotAllowedError), and nothing else about the request is looked at; a command name that does not
// decode, or arguments that are not an object, give "malformed request".
std::variant<CommandRequest, Reply> parseCommandRequest(std::string_view path, std::string body,
                                                        std::string_view token);

}  // namespace pagora
