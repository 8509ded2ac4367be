// pagora desktop host: one GTK window per application window, each with a WebKit web view that is
// served the application from the compiled asset table.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "identity.h"
#include "launch.h"

namespace {

constexpr size_t kConfigStack = 8u << 20;

struct ConfigJob {
  std::unique_ptr<pagora::Config> config;
  bool failed = false;
};

void* buildConfig(void* p) {
  auto* job = static_cast<ConfigJob*>(p);
  pthread_setname_np(pthread_self(), "pagora-config");
  try {
    job->config = std::make_unique<pagora::Config>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagora: %s\n", e.what());
    job->failed = true;
  }
  return nullptr;
}

// Materialises the compiled configuration on its own thread with an 8 MiB stack.
std::unique_ptr<pagora::Config> materialiseConfig() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kConfigStack);
  if (rc == 0) rc = pthread_create(&thread, &attr, buildConfig, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.config) {
    std::fprintf(stderr, "pagora: the generated context failed during creation\n");
    std::exit(101);
  }
  return std::move(job.config);
}

}  // namespace

int main(int argc, char** argv) {
  pagora::HostOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    // Start-up benchmark: leave as soon as the start page has loaded.
    if (std::strcmp(argv[i], "--exit-after-load") == 0) options.exitAfterLoad = true;
    args.emplace_back(argv[i]);
  }

  // Arguments are walked exactly as passed; "--automation" never has the extension "pdf".
  pagora::LaunchFile launch(pagora::findLaunchPath(args));
  auto config = materialiseConfig();

  try {
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "error while running pagora: cannot open a display\n");
      return 1;
    }
    g_set_prgname(pagora::kProductName);
    g_set_application_name(pagora::kProductName);
    pagora::Host host(*config, launch, options);
    if (!host.start()) {
      std::fprintf(stderr, "error while running pagora\n");
      return 1;
    }
    gtk_main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running pagora: %s\n", e.what());
    return 1;
  }
  return 0;
}
