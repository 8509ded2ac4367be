#include "host.h"

#include <cstdio>

#include "identity.h"

namespace pagora {

Host::Host(GtkApplication* app, const Config& config, LaunchFile& launch, Seams& seams, HostOptions options)
    : hold_(app),
      launch_(launch),
      seams_(seams),
      windows_(app, config, seams, options.exitAfterLoad),
      services_(windows_, seams),
      files_(windows_, launch, background_, seams),
      assets_(windows_.context(), config, windows_),
      channel_(windows_.context(), config, windows_, launch, services_, files_, background_, seams),
      downloads_(windows_.context()) {
  seams_.attach(windows_);
}

Host::~Host() {
  // No file work outlives the host: work not yet started is dropped, running work finishes first.
  background_.stop();
}

bool Host::start() {
  if (!seams_.opensMainWindow()) return true;
  return windows_.open(kMainLabel, "/index.html") != nullptr;
}

void Host::present() {
  if (AppWindow* w = windows_.active()) gtk_window_present(GTK_WINDOW(w->widget));
}

void Host::openFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> accepted;
  for (const auto& p : paths) {
    if (isLaunchCandidate(p)) accepted.push_back(p);
  }
  if (accepted.empty()) {
    present();
    return;
  }
  try {
    launch_.add(accepted);
  } catch (const PoisonedLock& e) {
    std::fprintf(stderr, "pagora: %s\n", e.what());
    return;
  }
  // The page takes the files when told; a window still starting takes them as it starts.
  AppWindow* w = windows_.active();
  if (!w) return;
  gtk_window_present(GTK_WINDOW(w->widget));
  services_.emit(kProductName, {{"event", "launch-files"}, {"target", w->label}, {"payload", nullptr}});
}

}  // namespace pagora
