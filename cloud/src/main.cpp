/*
 * Runs the server with the command-line configuration; any std::exception prints its message and
 * exits 2.
 */
#include <iostream>

#include "config.h"
#include "server.h"

int main(int argc, char** argv) {
  try {
    return pagora::cloud::runServer(pagora::cloud::loadConfig(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "pagora-cloud: " << e.what() << "\n";
    return 2;
  }
}
