/*
 * Opens an address with the system's default handler, answering JSON null or the launch error's
 * message.
 */
#include "seams.h"

#include <gio/gio.h>

#include "gobject.h"

namespace pagora {

Reply Seams::openUrl(const std::string& url) {
  GErrorSlot err;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, err.out())) return Reply::error(err.message());
  return Reply::json("null");
}

}  // namespace pagora
