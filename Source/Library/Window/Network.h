// The library's socket layer: network handles (handle type 10) whose sockets
// report their events as window messages to a hidden network window; received
// bytes are reassembled into length-prefixed messages (a 4-byte little-endian
// length, then the data) in a ring, queued sends go out in the same framing.
// Nothing in the program starts the layer; while it is not started the pump's
// and the shut-down's calls do nothing.
#pragma once

#include "Handle.h"
#include "RingBuffer.h"
#include "platform/net/Sockets.h"

// The window message that carries socket events.
constexpr platform::UINT NetworkSocketMessage = 0x505;
// A peer may announce at most this many bytes in one message.
constexpr int MaxNetworkMessageBytes = 64 << 20;

struct NetworkHandle {
  HandleHeader header;
  int deferred;  // events are only recorded while set
  int valid;
  int ipv6;  // addresses are 28-byte IPv6 ones, else 16-byte IPv4 ones
  int error;
  int connectPending;
  int connected;
  int closed;  // the connection was closed
  int deleteWhenClosed;
  int framing;  // 1: messages carry a 4-byte length
  platform::SOCKET socket;
  // Receive side.
  int receiveMissing;  // bytes still missing of the message; 0: a length comes next
  ByteRing receiveRing;
  int receiveMessageSize;
  int receivedTotal;  // bytes of completed messages
  // Send side.
  ByteRing sendRing;
  int sendMessageLeft;
  int sendLengthLeft;  // bytes of the 4-byte length still to send
  // The peer.
  unsigned char peerAddress[16];  // 4 bytes for IPv4
  unsigned short peerPort;  // as received
  int pendingRead;
  int pendingWrite;
};

struct NetworkState {
  int listeningHandle;  // 0 when none
  int started;
  void* buffers[2];
  platform::HWND window;  // the hidden network window
  int plainStream;  // new handles carry no length framing
  int noAutoDelete;  // closed handles are not deleted by the pump
  int skipDrainAtShutdown;
  platform::HANDLE lookupThread;
  int lookupEndRequest;
  int lookupEnded;
};

// Process-wide, zero at load; cleared at shut-down.
extern NetworkState Network;

// 1, or -1 when the layer is not started, there is no listening handle, or the
// new handle, accept or WSAAsyncSelect fails.
int AcceptNetWork();
// 0, or -1 for an invalid handle, one in error, or a ring that cannot grow.
int RecvSocket(int handle);
int SendSocket(int handle);
// The window procedure's handler of NetworkSocketMessage.
platform::LRESULT HandleSocketMessage(platform::HWND window, platform::UINT message,
                                      platform::WPARAM wParam, platform::LPARAM lParam);
// Each pump pass with 1: deletes closed or failed handles, then dispatches the
// network window's messages. 0.
int PumpNetworkWindow(int deleteClosed);
int ShutdownNetworkLayer();
// Logs "ネットワークログ。<text>[<WSAGetLastError>]". -1.
int LogNetworkError(const char16_t* format, ...);

// For tests, which start the layer over sockets of their own: registers the
// handle type and marks the layer started, with the given network window
// (null for none). 0, -1 when the type cannot be registered.
int StartNetworkLayerForTest(platform::HWND window);
// A new handle for an open socket (connected, or listening when listening is
// set, which makes it the layer's listening handle). The handle or -1.
int AddNetworkHandleForTest(platform::SOCKET socket, int listening);
// The handle's data, or null.
NetworkHandle* GetNetworkHandle(int handle);
