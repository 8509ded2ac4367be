// The program the desktop tests drive (pagora-test only). With --automation a WebDriver session
// makes its windows, file pickers take their answers from PAGORA_TEST_PICKER, permission requests
// are granted, and the opener records the addresses it is given instead of launching them. Without
// the switch it behaves as the shipped program.
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>

#include "identity.h"
#include "respond.h"
#include "seams.h"
#include "windows.h"

namespace pagora {

namespace {

class DriverSeams final : public Seams {
 public:
  DriverSeams() {
    // Answers for the file pickers, consumed in order: a path, a list of paths, or null for a
    // cancelled picker.
    if (const char* answers = g_getenv("PAGORA_TEST_PICKER")) {
      auto parsed = nlohmann::json::parse(answers, nullptr, false);
      if (parsed.is_array()) {
        for (auto& a : parsed) pickerAnswers_.push_back(a);
      } else {
        std::fprintf(stderr, "pagora: PAGORA_TEST_PICKER is not a JSON array; ignored\n");
      }
    }
  }

  // Programs driven by tests may run side by side.
  bool handsOverToRunningProgram() const override { return false; }

  void attach(Windows& windows) override {
    webkit_web_context_set_automation_allowed(windows.context(), TRUE);
    g_signal_connect(windows.context(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer windows) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, kProductName);
                       webkit_application_info_set_version(info, 0, 1, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                                          auto* windows = static_cast<Windows*>(p);
                                          // The first view the driver asks for is the main window.
                                          std::string label =
                                              windows->all().empty() ? kMainLabel : "main-" + nowMillis();
                                          AppWindow* w = windows->open(label, "/index.html", true);
                                          return w ? w->view : nullptr;
                                        }),
                                        windows);
                     }),
                     &windows);
  }

  // The driver asks for the main window itself.
  bool opensMainWindow() const override { return false; }

  void configureView(WebKitSettings* settings) const override {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }

  std::optional<std::vector<std::string>> pickerAnswer() override {
    std::vector<std::string> paths;
    if (pickerAnswers_.empty()) return paths;
    const nlohmann::json answer = std::move(pickerAnswers_.front());
    pickerAnswers_.pop_front();
    if (answer.is_string()) paths.push_back(answer.get<std::string>());
    if (answer.is_array()) {
      for (const auto& p : answer) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
    }
    return paths;
  }

  bool grantsWithoutAsking() const override { return true; }

  Reply openUrl(const std::string& url) override {
    openerCalls_.push_back(url);
    return Reply::json("null");
  }

  std::optional<Reply> command(std::string_view name) override {
    if (name == "automation.openerCalls") return Reply::json(nlohmann::json(openerCalls_).dump());
    return std::nullopt;
  }

 private:
  std::deque<nlohmann::json> pickerAnswers_;
  std::vector<std::string> openerCalls_;
};

}  // namespace

std::unique_ptr<Seams> makeSeams(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--automation") return std::make_unique<DriverSeams>();
  }
  return std::make_unique<Seams>();
}

}  // namespace pagora
