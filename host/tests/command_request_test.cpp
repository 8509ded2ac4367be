/*
 * Checks parseCommandRequest, which turns a command path and a request body into either a
 * CommandRequest or a refusing Reply. The body's JSON head must carry this process's token, its
 * args must be an object, and everything after the first newline is raw data.
 */
#include "command_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Same length as a randomToken value: 64 characters.
const std::string kToken(64, 'a');

// The message the injected channel script sends, with `rest` after its token.
std::string message(const std::string& token, const std::string& rest = "") {
  // rest goes between the token and the closing brace, so message(kToken, ",\"args\":{}") gives
  // {"token":"aa…a","args":{}}.
  return R"({"token":")" + token + '"' + rest + '}';
}

}  // namespace

TEST(CommandRequest, RefusedWithoutThisProcessToken) {
  struct Case {
    const char* what;
    std::string body;
  };
  // Every refusal gives the same body and error name, whatever the reason. In the last case the
  // token sits after the first newline, so it counts as data and the JSON head "{}" carries no
  // token.
  const Case cases[] = {
      {"empty body", ""},
      {"not JSON", "token=" + kToken},
      {"not an object", "[\"" + kToken + "\"]"},
      {"no token", R"({"args":{}})"},
      {"token not a string", R"({"token":1})"},
      {"another token", message(std::string(64, 'b'))},
      {"a prefix of the token", message(kToken.substr(0, 63))},
      {"the token after the message", "{}\n" + message(kToken)},
  };
  for (const auto& c : cases) {
    auto parsed = pagora::parseCommandRequest("/launch_file_name", c.body, kToken);
    ASSERT_TRUE(std::holds_alternative<pagora::Reply>(parsed)) << c.what;
    const auto& reply = std::get<pagora::Reply>(parsed);
    EXPECT_EQ(reply.body, "request refused") << c.what;
    EXPECT_EQ(reply.name, "NotAllowedError") << c.what;
  }
}

TEST(CommandRequest, ReadsCommandArgumentsAndRawBytes) {
  // Bytes after the first newline are the data, kept exactly (newlines and NULs included).
  const std::string data("line 1\nline 2\0\xff", 15);
  // The request path carries a leading "/" that is not part of the command name.
  auto parsed = pagora::parseCommandRequest("/fs.write", message(kToken, R"(,"args":{"grant":"g1"})") + "\n" + data,
                                            kToken);
  ASSERT_TRUE(std::holds_alternative<pagora::CommandRequest>(parsed));
  const auto& request = std::get<pagora::CommandRequest>(parsed);
  EXPECT_EQ(request.command, "fs.write");
  EXPECT_EQ(request.args, nlohmann::json({{"grant", "g1"}}));
  EXPECT_EQ(request.data, data);

  // No arguments mean {}, and the command name is percent-decoded.
  parsed = pagora::parseCommandRequest("/window.toggle%4Daximize", message(kToken), kToken);
  ASSERT_TRUE(std::holds_alternative<pagora::CommandRequest>(parsed));
  EXPECT_EQ(std::get<pagora::CommandRequest>(parsed).command, "window.toggleMaximize");
  EXPECT_EQ(std::get<pagora::CommandRequest>(parsed).args, nlohmann::json::object());
  EXPECT_TRUE(std::get<pagora::CommandRequest>(parsed).data.empty());
}

TEST(CommandRequest, MalformedNamesAndArgumentsAreRejected) {
  // These give "malformed request" rather than the token refusal: a name whose escape is invalid
  // or decodes to NUL, and args that are present but not an object (an array, or null). Only
  // absent args mean {}.
  const std::pair<const char*, std::string> cases[] = {
      {"/bad%zz", message(kToken)},
      {"/nul%00", message(kToken)},
      {"/app.name", message(kToken, R"(,"args":[1])")},
      {"/app.name", message(kToken, R"(,"args":null)")},
  };
  for (const auto& [path, body] : cases) {
    auto parsed = pagora::parseCommandRequest(path, body, kToken);
    ASSERT_TRUE(std::holds_alternative<pagora::Reply>(parsed)) << path << ' ' << body;
    EXPECT_EQ(std::get<pagora::Reply>(parsed).body, "malformed request") << path << ' ' << body;
  }
}
