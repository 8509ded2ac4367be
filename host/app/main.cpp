// pagora desktop host: one GTK window per application window, each with a WebKit web view that is
// served the application from the compiled asset table. One program per user session: a second
// launch hands its files to the running program and leaves.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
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
#include "seams.h"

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

// What the GApplication signals need: the host is made on the first activation.
struct Program {
  const pagora::Config* config = nullptr;
  pagora::LaunchFile* launch = nullptr;
  pagora::Seams* seams = nullptr;
  pagora::HostOptions options;
  std::unique_ptr<pagora::Host> host;
  int status = 0;

  pagora::Host* ensureHost(GtkApplication* app) {
    if (host || status != 0) return host.get();
    try {
      host = std::make_unique<pagora::Host>(app, *config, *launch, *seams, options);
      if (host->start()) return host.get();
      std::fprintf(stderr, "error while running pagora\n");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error while running pagora: %s\n", e.what());
    }
    host.reset();
    status = 1;
    g_application_quit(G_APPLICATION(app));
    return nullptr;
  }
};

pagora::GObjectPtr<GtkApplication> newApplication(GApplicationFlags flags) {
  return pagora::adopt(gtk_application_new(pagora::kIdentifier, GApplicationFlags(G_APPLICATION_HANDLES_OPEN | flags)));
}

// A second launch: its PDFs open as tabs of the running program; without any, the running window
// comes to the front. GApplication forwards them (made absolute against this process's current
// folder) and returns once they are sent.
int handOver(GApplication* app, char* program, const std::vector<std::string>& paths) {
  std::vector<char*> argv{program};
  std::string endOfOptions = "--";  // a file named like an option stays a file
  if (!paths.empty()) argv.push_back(endOfOptions.data());
  std::vector<std::string> copies(paths);
  for (auto& p : copies) argv.push_back(p.data());
  argv.push_back(nullptr);
  return g_application_run(app, static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
  pagora::HostOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // Start-up benchmark: leave as soon as the start page has loaded.
    if (std::strcmp(argv[i], "--exit-after-load") == 0) options.exitAfterLoad = true;
    args.emplace_back(argv[i]);
  }
  // Arguments are walked exactly as passed; a switch never has the extension "pdf".
  const std::vector<std::string> launchPaths = pagora::findLaunchPaths(args);
  const std::unique_ptr<pagora::Seams> seams = pagora::makeSeams(args);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running pagora: cannot open a display\n");
    return 1;
  }
  g_set_prgname(pagora::kProductName);
  g_set_application_name(pagora::kProductName);
  // The icon scripts/install puts in the icon theme (windows show none before it is installed).
  gtk_window_set_default_icon_name(pagora::kProductName);

  // The start-up benchmark measures a program of its own, never a hand-over.
  auto app = newApplication(options.exitAfterLoad ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  pagora::GErrorSlot err;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, err.out())) {
    std::fprintf(stderr, "error while running pagora: %s\n", err.message());
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
    if (seams->handsOverToRunningProgram()) return handOver(G_APPLICATION(app.get()), argv[0], launchPaths);
    app = newApplication(G_APPLICATION_NON_UNIQUE);
  }

  pagora::LaunchFile launch(launchPaths);
  auto config = materialiseConfig();
  Program program;
  program.config = config.get();
  program.launch = &launch;
  program.seams = seams.get();
  program.options = options;

  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer p) {
                     auto* program = static_cast<Program*>(p);
                     const bool fresh = !program->host;
                     if (pagora::Host* host = program->ensureHost(GTK_APPLICATION(a)); host && !fresh) host->present();
                   }),
                   &program);
  g_signal_connect(app.get(), "open",
                   G_CALLBACK(+[](GApplication* a, GFile** files, gint count, gchar*, gpointer p) {
                     auto* program = static_cast<Program*>(p);
                     std::vector<std::string> paths;
                     for (gint i = 0; i < count; ++i) {
                       pagora::GCharPtr path(g_file_get_path(files[i]));
                       if (path) paths.emplace_back(path.get());
                     }
                     if (pagora::Host* host = program->ensureHost(GTK_APPLICATION(a))) host->openFiles(paths);
                   }),
                   &program);
  // Ended by the system or Ctrl+C: close down as if the last window closed (work joined, dialogs
  // closed) rather than dying mid-write.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer a) -> gboolean {
          g_application_quit(G_APPLICATION(a));
          return G_SOURCE_CONTINUE;
        },
        app.get());
  }

  // Our own arguments were handled above; GApplication sees only the program's name.
  const int status = g_application_run(G_APPLICATION(app.get()), 1, argv);
  program.host.reset();
  return program.status != 0 ? program.status : status;
}
