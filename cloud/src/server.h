#pragma once
#include "config.h"

namespace pagora::cloud {

// Opens the data directory, migrates the database and serves until SIGINT or SIGTERM.
int runServer(const Config& config);

}  // namespace pagora::cloud
