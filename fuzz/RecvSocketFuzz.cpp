// Random byte streams from a peer into the framed receive: the first byte
// picks the size of the pieces the peer writes; after each piece the receive
// runs, and the ring and counters must stay consistent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Log.h"
#include "Window/Network.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Started() {
  SetLogFileOutput(0);
  return StartNetworkLayerForTest(nullptr) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  if (!started || size < 1) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  const auto socket = static_cast<platform::SOCKET>(pair[1]);
  const int handle = AddNetworkHandleForTest(socket, 0);
  Check(handle != -1);
  platform::WSAAsyncSelect(socket, nullptr, NetworkSocketMessage, platform::FD_READ);
  const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
  size_t written = 0;
  for (size_t at = 1; at < size; at += piece) {
    const size_t length = at + piece <= size ? piece : size - at;
    Check(::write(pair[0], data + at, length) == static_cast<ssize_t>(length));
    written += length;
    const int result = RecvSocket(handle);
    NetworkHandle* state = GetNetworkHandle(handle);
    Check(state != nullptr);
    const ByteRing& ring = state->receiveRing;
    Check(ring.dataSize >= 0 && ring.dataSize <= ring.bufferSize);
    Check(ring.start >= 0 && ring.start <= ring.bufferSize);
    Check(ring.end >= 0 && ring.end <= ring.bufferSize);
    Check(state->receiveMissing >= 0 && state->receiveMissing <= MaxNetworkMessageBytes);
    Check(static_cast<size_t>(state->receivedTotal) <= written);
    Check(static_cast<size_t>(ring.dataSize) <= written);
    if (result != 0) {
      Check(result == -1 && state->error == 1);
      break;
    }
  }
  FreeHandle(handle, 0, nullptr);
  ::close(pair[0]);
  return 0;
}
