#include "game/presentation/GraphicsPort.h"

#include <cstdio>
#include <cstdlib>

namespace {

GraphicsPort* gInstalledPort = nullptr;

}  // namespace

GraphicsPort& Graphics() {
  if (gInstalledPort == nullptr) {
    // Drawing before start-up installed the port is a fault of the program.
    std::fputs("No graphics port installed\n", stderr);
    std::abort();
  }
  return *gInstalledPort;
}

bool GraphicsPortInstalled() { return gInstalledPort != nullptr; }

GraphicsPort* InstallGraphicsPort(GraphicsPort* port) {
  GraphicsPort* previous = gInstalledPort;
  gInstalledPort = port;
  return previous;
}
