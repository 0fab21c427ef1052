// The socket layer: network handles, the framed receive and send, accept, the
// network window's pump and the end of the layer.
#include "Window/Network.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "AsyncLoad.h"
#include "CharCode.h"
#include "Format.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"

using namespace platform;

// The layer's shared state is read by every function below and reset to defaults as a whole in
// ShutdownNetworkLayer.
NetworkState Network{};

namespace {

// The capacity passed to RegisterHandleType for network handles.
constexpr int kMaxNetworkHandles = 8192;
// Each framed message is preceded by a 4-byte little-endian length.
constexpr int kLengthBytes = 4;

// A tag type that gives the network layer its own process lock, separate from other ProcessLock
// users.
struct NetworkLockTag {};

// Re-entry through the network window's pump.
int gReceiving = 0;
// Works like gReceiving, but for SendSocket. A nested send started from the pump returns 0
// immediately.
int gSending = 0;

bool TypeRegistered() { return HandleTypeTable[HandleTypeNetwork].registered != 0; }

// Holds the network lock for a scope while the handle type is registered.
class NetworkHold {
 public:
  // The lock is taken only while the network handle type is registered, so nothing is locked
  // before start-up or after the type is unregistered at shutdown. held_ records the choice so the
  // destructor leaves only a lock it entered.
  NetworkHold() : held_(TypeRegistered()) {
    if (held_) CsEnter(ProcessLock<NetworkLockTag>(), __FILE__, __LINE__);
  }
  ~NetworkHold() {
    if (held_) CsLeave(ProcessLock<NetworkLockTag>());
  }
  NetworkHold(const NetworkHold&) = delete;
  NetworkHold& operator=(const NetworkHold&) = delete;

 private:
  bool held_;
};

// Sets a flag for a scope.
class FlagHold {
 public:
  // Setting the flag in the constructor and clearing it in the destructor resets it on every
  // return path.
  explicit FlagHold(int& flag) : flag_(flag) { flag_ = 1; }
  ~FlagHold() { flag_ = 0; }
  FlagHold(const FlagHold&) = delete;
  FlagHold& operator=(const FlagHold&) = delete;

 private:
  int& flag_;
};

int InitNetworkHandle(HandleHeader* header) {
  auto* handle = reinterpret_cast<NetworkHandle*>(header);
  // Starting from INVALID_SOCKET keeps DeleteNetworkHandle from closing a socket the handle never
  // owned.
  handle->socket = INVALID_SOCKET;
  return 0;
}

int DeleteNetworkHandle(HandleHeader* header) {
  auto* handle = reinterpret_cast<NetworkHandle*>(header);
  if (handle->socket != INVALID_SOCKET && gApiTable.closesocket != nullptr) {
    gApiTable.closesocket(handle->socket);
  }
  handle->socket = INVALID_SOCKET;
  ByteRingFree(&handle->receiveRing);
  ByteRingFree(&handle->sendRing);
  // Clearing the listening handle makes AcceptNetWork fail with -1 afterwards, instead of looking
  // up a freed handle.
  if (Network.listeningHandle == header->handle) Network.listeningHandle = 0;
  return 0;
}

// The handle's data once its pending asynchronous work has ended, or null.
NetworkHandle* Lookup(int handle) {
  // Negative numbers, handles whose type bits name another handle type, and any handle while the
  // type is unregistered all give null.
  if (!TypeRegistered() || handle < 0 || ((handle & HandleTypeBits) >> HandleTypeShift) != HandleTypeNetwork) {
    return nullptr;
  }
  // An async state of 1 means loading is still pending, so the call blocks until that work ends.
  if (GetHandleASyncState(handle) == 1) AwaitHandleLoad(handle);
  return reinterpret_cast<NetworkHandle*>(LookupHandleData(handle));
}

// Every live handle, in list order.
template <typename Visit>
void ForEachNetworkHandle(Visit visit) {
  if (!TypeRegistered()) return;
  HandleListNode* node = HandleTypeTable[HandleTypeNetwork].liveHead.next;
  // A node with no successor ends the walk without being visited. A visit returning true stops the
  // walk early.
  while (node != nullptr && node->next != nullptr) {
    HandleListNode* next = node->next;
    if (visit(node->handle, static_cast<NetworkHandle*>(node->data))) return;
    node = next;
  }
}

// Without the entry point the result is SOCKET_ERROR, which every caller treats as nothing sent.
int SendApi(SOCKET socket, const unsigned char* bytes, int length) {
  return gApiTable.send != nullptr
             ? gApiTable.send(socket, reinterpret_cast<const char*>(bytes), length, 0)
             : SOCKET_ERROR;
}

int RecvApi(SOCKET socket, unsigned char* bytes, int length, int flags) {
  return gApiTable.recv != nullptr
             ? gApiTable.recv(socket, reinterpret_cast<char*>(bytes), length, flags)
             : SOCKET_ERROR;
}

// For example, 300 (0x12C) is stored as the bytes 2C 01 00 00.
void StoreLittleEndian(int value, unsigned char* out) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < kLengthBytes; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int ReadLittleEndian(const unsigned char* bytes) {
  uint32_t bits = 0;
  // Bytes are assembled as unsigned, then cast to int, so a length with the top bit set comes out
  // negative and RecvSocket rejects it.
  for (int i = 0; i < kLengthBytes; ++i) bits |= uint32_t{bytes[i]} << (8 * i);
  return static_cast<int>(bits);
}

// The head of a receive or send: pumps the network window, then the handle
// after the validity checks, or null (logged).
NetworkHandle* TransferHandle(int handle, bool receive) {
  // Pumping first lets queued socket events update the handle's valid and error flags before they
  // are checked.
  PumpNetworkWindow(0);
  NetworkHandle* data = Lookup(handle);
  if (data == nullptr || data->valid == 0) {
    LogAddUtf16(receive ? u"有効なネットワークハンドルではありません in RecvSocket\n"
                        : u"有効なネットワークハンドルではありません in SendSocket\n");
    return nullptr;
  }
  if (data->error != 0) {
    LogAddUtf16(receive ? u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n"
                        : u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    return nullptr;
  }
  return data;
}

// Receives up to the missing bytes of the message into the free room of the
// ring, in two pieces when the room wraps at its end. Bytes received.
int ReceiveIntoRing(NetworkHandle* handle) {
  ByteRing& ring = handle->receiveRing;
  int received = 0;
  for (int piece = 0; piece < 2 && handle->receiveMissing > 0; ++piece) {
    // A start or end index that has reached bufferSize wraps to 0 before the free room is
    // measured.
    if (ring.end == ring.bufferSize) ring.end = 0;
    if (ring.start == ring.bufferSize) ring.start = 0;
    // When wrapped, the free room lies between end and start, and equal indices with data present
    // mean the ring is full. For example, with size 100, start 30 and end 80, the first piece
    // takes 20 bytes; end then wraps to 0, and the second piece has 30 bytes of room.
    const bool wrapped = ring.end < ring.start || (ring.end == ring.start && ring.dataSize > 0);
    const int room = wrapped ? ring.start - ring.end : ring.bufferSize - ring.end;
    const int wanted = std::min(handle->receiveMissing, room);
    if (wanted <= 0) break;
    const int got = RecvApi(handle->socket, ring.buffer + ring.end, wanted, 0);
    if (got <= 0) break;
    ring.end += got;
    ring.dataSize += got;
    handle->receiveMissing -= got;
    received += got;
    // A short read means the socket has nothing more right now, so the second piece is not tried.
    if (got < wanted) break;
  }
  return received;
}

// Sends up to the rest of the message from the ring's oldest bytes, in two
// pieces when they wrap. Bytes sent.
int SendFromRing(NetworkHandle* handle) {
  ByteRing& ring = handle->sendRing;
  int sent = 0;
  for (int piece = 0; piece < 2 && handle->sendMessageLeft > 0; ++piece) {
    if (ring.start == ring.bufferSize) ring.start = 0;
    // Each piece is limited by the rest of the message, the contiguous bytes before the buffer
    // end, and the bytes actually held.
    const int wanted =
        std::min({handle->sendMessageLeft, ring.bufferSize - ring.start, ring.dataSize});
    if (wanted <= 0) break;
    const int went = SendApi(handle->socket, ring.buffer + ring.start, wanted);
    if (went <= 0) break;
    ring.start += went;
    ring.dataSize -= went;
    handle->sendMessageLeft -= went;
    sent += went;
    if (went < wanted) break;
  }
  return sent;
}

// Sends what is left of the length field; true when all of it went.
bool SendLengthRest(NetworkHandle* handle) {
  unsigned char length[kLengthBytes];
  // The field is rebuilt from sendMessageLeft, which stays unchanged until the whole field has
  // gone, because SendSocket stops whenever the field is incomplete. With sendLengthLeft 3, bytes
  // 1 to 3 are sent.
  StoreLittleEndian(handle->sendMessageLeft, length);
  const int from = kLengthBytes - handle->sendLengthLeft;
  const int went = SendApi(handle->socket, length + from, handle->sendLengthLeft);
  if (went == SOCKET_ERROR) return false;
  handle->sendLengthLeft -= went;
  return handle->sendLengthLeft == 0;
}

// Every queued message of the window is removed and dispatched. Dispatching can re-enter
// HandleSocketMessage, and through it RecvSocket, SendSocket or AcceptNetWork.
void DrainWindow(HWND window) {
  if (gApiTable.PeekMessageW == nullptr) return;
  MSG message{};
  while (gApiTable.PeekMessageW(&message, window, 0, 0, PM_REMOVE) != 0) {
    if (gApiTable.TranslateMessage != nullptr) gApiTable.TranslateMessage(&message);
    if (gApiTable.DispatchMessageW != nullptr) gApiTable.DispatchMessageW(&message);
  }
}

}  // namespace

// The formatted text is cut at 511 UTF-16 units. It is logged with the last socket error, which is
// 0 when WSAGetLastError is unavailable. The function always returns -1 so callers can return its
// result directly.
int LogNetworkError(const char16_t* format, ...) {
  char16_t text[512] = {};
  va_list args;
  va_start(args, format);
  CodeVFormat(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE, text, std::size(text) - 1,
              format, args);
  va_end(args);
  EnsureApiTableLoaded();
  const int error = gApiTable.WSAGetLastError != nullptr ? gApiTable.WSAGetLastError() : 0;
  LogFormatUtf16(u"ネットワークログ。%s[%d]", text, error);
  return -1;
}

NetworkHandle* GetNetworkHandle(int handle) { return Lookup(handle); }

LRESULT HandleSocketMessage(HWND, UINT, WPARAM wParam, LPARAM lParam) {
  EnsureApiTableLoaded();
  NetworkHold hold;
  int found = -1;
  NetworkHandle* data = nullptr;
  ForEachNetworkHandle([&](int handle, NetworkHandle* candidate) {
    // wParam carries the socket that raised the message; the event is in lParam's low word and the
    // error code in its high word.
    if (candidate->socket != static_cast<SOCKET>(wParam)) return false;
    found = handle;
    data = candidate;
    return true;
  });
  // A socket that belongs to no live handle is logged and answered with 0.
  if (data == nullptr) {
    LogAddUtf16(u"通信エラー No.1\n");
    return 0;
  }
  const WORD event = LOWORD(static_cast<ULONG_PTR>(lParam));
  const WORD error = HIWORD(static_cast<ULONG_PTR>(lParam));
  // While the handle is deferred, read and write readiness are only recorded in pendingRead and
  // pendingWrite. Accept, connect and close events are dropped.
  if (data->deferred != 0) {
    if (event == FD_READ) data->pendingRead = 1;
    if (event == FD_WRITE) data->pendingWrite = 1;
    return 1;
  }
  switch (event) {
    case FD_READ: RecvSocket(found); break;
    case FD_WRITE: SendSocket(found); break;
    case FD_ACCEPT: return AcceptNetWork();
    case FD_CONNECT:
      // A connect that failed leaves connected and connectPending as they were.
      if (error == 0) {
        data->connected = 1;
        data->connectPending = 0;
      }
      break;
    case FD_CLOSE:
      data->connected = 0;
      data->closed = 1;
      break;
    default: break;
  }
  return 1;
}

int AcceptNetWork() {
  EnsureApiTableLoaded();
  NetworkHold hold;
  if (Network.started == 0) return -1;
  PumpNetworkWindow(0);
  NetworkHandle* listening = Lookup(Network.listeningHandle);
  if (listening == nullptr || listening->valid == 0) return -1;
  const int ipv6 = listening->ipv6;
  const SOCKET listeningSocket = listening->socket;
  // A fresh network handle receives the accepted socket. Every failure after allocation frees it
  // again, so no half-built handle stays in the list.
  const int handle = AllocHandle(HandleTypeNetwork, 0, -1);
  NetworkHandle* data = handle < 0 ? nullptr : Lookup(handle);
  if (data == nullptr) {
    LogAddUtf16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  data->ipv6 = ipv6;
  data->valid = 1;
  // Framing is on unless plainStream is set. Without framing, RecvSocket and SendSocket return 0
  // and do nothing.
  data->framing = Network.plainStream == 0 ? 1 : 0;
  // PumpNetworkWindow(1) frees closed handles only when this flag is set.
  data->deleteWhenClosed = Network.noAutoDelete == 0 ? 1 : 0;
  ByteRingInit(&data->receiveRing);
  ByteRingInit(&data->sendRing);
  SOCKADDR_IN6 peer{};
  // The length tells accept how much of peer it may fill. SOCKADDR_IN6 is large enough for either
  // family.
  int length = ipv6 != 0 ? static_cast<int>(sizeof(SOCKADDR_IN6)) : static_cast<int>(sizeof(SOCKADDR_IN));
  const SOCKET accepted = gApiTable.accept != nullptr
                              ? gApiTable.accept(listeningSocket, reinterpret_cast<SOCKADDR*>(&peer), &length)
                              : INVALID_SOCKET;
  if (accepted == INVALID_SOCKET) {
    LogNetworkError(u"acceptに失敗しました");
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  data->socket = accepted;
  if (ipv6 != 0) {
    std::memcpy(data->peerAddress, peer.sin6_addr, sizeof(peer.sin6_addr));
    // Ports are kept in network byte order, exactly as accept wrote them.
    data->peerPort = peer.sin6_port;
  } else {
    const auto* peer4 = reinterpret_cast<const SOCKADDR_IN*>(&peer);
    std::memcpy(data->peerAddress, peer4->sin_addr, sizeof(peer4->sin_addr));
    data->peerPort = peer4->sin_port;
  }
  // The accepted socket is subscribed only to read, write and close events, all delivered to the
  // network window.
  const int selected = gApiTable.WSAAsyncSelect != nullptr
                           ? gApiTable.WSAAsyncSelect(accepted, Network.window, NetworkSocketMessage,
                                                      FD_READ | FD_WRITE | FD_CLOSE)
                           : SOCKET_ERROR;
  if (selected == SOCKET_ERROR) {
    LogNetworkError(u"WSAAsyncSelectのエラー in AcceptNetWork");
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  // Success returns 1, not the new handle's number.
  return 1;
}

int RecvSocket(int handle) {
  EnsureApiTableLoaded();
  NetworkHold hold;
  // A nested call, for example from the pump dispatching FD_READ, returns 0 at once and leaves the
  // outer loop to keep reading.
  if (gReceiving != 0) return 0;
  FlagHold receiving(gReceiving);
  NetworkHandle* data = TransferHandle(handle, true);
  if (data == nullptr) return -1;
  if (data->deferred != 0 || data->framing == 0) return 0;
  for (;;) {
    bool progressed = false;
    if (data->receiveMissing == 0) {
      unsigned char length[kLengthBytes];
      // Peeking first ensures a length field is consumed only when all 4 of its bytes are waiting.
      if (RecvApi(data->socket, length, kLengthBytes, MSG_PEEK) < kLengthBytes) break;
      if (RecvApi(data->socket, length, kLengthBytes, 0) < kLengthBytes) break;
      const int size = ReadLittleEndian(length);
      // A length no message can have: the stream cannot be followed any more.
      if (size < 0 || size > MaxNetworkMessageBytes) {
        data->error = 1;
        return -1;
      }
      // For a length of 1000, 1000 bytes are expected and the ring is grown to hold them before
      // any body bytes are read.
      data->receiveMissing = size;
      data->receiveMessageSize = size;
      if (ByteRingReserve(&data->receiveRing, size) != 0) {
        LogFormatUtf16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                       size);
        data->error = 1;
        return -1;
      }
      progressed = true;
    }
    if (ReceiveIntoRing(data) > 0) progressed = true;
    const bool complete = data->receiveMissing == 0;
    // receivedTotal grows by a message's full size only on the pass where its last byte arrives.
    if (complete && progressed) data->receivedTotal += data->receiveMessageSize;
    const int pumped = PumpNetworkWindow(0);
    // Message handlers dispatched by the pump may free the handle, so it is looked up again.
    // Looping continues only while each pass completes a message, which lets the next length field
    // be tried.
    data = Lookup(handle);
    if (data == nullptr || pumped != 0 || !progressed || !complete) break;
  }
  return 0;
}

int SendSocket(int handle) {
  EnsureApiTableLoaded();
  NetworkHold hold;
  if (gSending != 0) return 0;
  FlagHold sending(gSending);
  NetworkHandle* data = TransferHandle(handle, false);
  if (data == nullptr) return -1;
  if (data->deferred != 0 || data->framing == 0) return 0;
  while (data->sendRing.dataSize > 0 || data->sendMessageLeft > 0) {
    if (data->sendLengthLeft > 0 && !SendLengthRest(data)) break;
    if (data->sendMessageLeft == 0) {
      // A new message covers everything queued in the ring at this moment. For example, 120 queued
      // bytes are announced as 78 00 00 00.
      data->sendMessageLeft = data->sendRing.dataSize;
      unsigned char length[kLengthBytes];
      StoreLittleEndian(data->sendMessageLeft, length);
      const int went = SendApi(data->socket, length, kLengthBytes);
      if (went == SOCKET_ERROR) {
        // On error the message is not started, the ring is untouched, and a later call starts it
        // again.
        data->sendMessageLeft = 0;
        break;
      }
      if (went < kLengthBytes) {
        // After a partial field, the rest is sent by SendLengthRest on the next call before any
        // body bytes.
        data->sendLengthLeft = kLengthBytes - went;
        break;
      }
    }
    const int sent = SendFromRing(data);
    const int pumped = PumpNetworkWindow(0);
    data = Lookup(handle);
    // Another message is started only after this one has fully gone and the handle still exists.
    if (data == nullptr || pumped != 0 || sent <= 0 || data->sendMessageLeft != 0) break;
  }
  return 0;
}

int PumpNetworkWindow(int deleteClosed) {
  EnsureApiTableLoaded();
  NetworkHold hold;
  if (Network.started == 0 || Network.window == nullptr) return 0;
  // With deleteClosed set to 1, handles that have an error, or are closed with auto-delete, are
  // freed. Because doomed holds 64 entries, a full batch triggers another walk after freeing.
  if (deleteClosed == 1) {
    int doomed[64];
    for (;;) {
      int count = 0;
      ForEachNetworkHandle([&](int handle, NetworkHandle* data) {
        const bool closed = data->connected == 0 && data->closed != 0 && data->deleteWhenClosed != 0;
        // A handle queued for deletion already is left to that queue.
        if (data->valid != 0 && data->header.deferred == 0 && (data->error != 0 || closed)) {
          doomed[count++] = handle;
        }
        return count == static_cast<int>(std::size(doomed));
      });
      for (int i = 0; i < count; ++i) FreeHandle(doomed[i], IsASyncLoadOn(), nullptr);
      if (count < static_cast<int>(std::size(doomed))) break;
    }
  }
  // Window messages are drained whether or not anything was freed.
  DrainWindow(Network.window);
  return 0;
}

int ShutdownNetworkLayer() {
  EnsureApiTableLoaded();
  if (Network.started == 0) return 0;
  LogAddUtf16(u"ネットワーク関連の終了処理を行います \n");
  if (Network.lookupThread != nullptr) {
    // The lookup thread is asked to end; the code then polls every millisecond until it reports
    // that it has ended, and only then closes the thread handle.
    Network.lookupEndRequest = 1;
    while (Network.lookupEnded == 0) ThreadSleepMs(1);
    if (gApiTable.CloseHandle != nullptr) gApiTable.CloseHandle(Network.lookupThread);
  }
  // Once the type is unregistered, NetworkHold no longer takes the lock and lookups return null.
  UnregisterHandleType(HandleTypeNetwork);
  for (void*& buffer : Network.buffers) {
    TrackedFree(buffer);
    buffer = nullptr;
  }
  if (Network.window != nullptr) {
    // WM_CLOSE is posted and then drained so the window handles it here, unless
    // skipDrainAtShutdown is set.
    if (gApiTable.PostMessageW != nullptr) gApiTable.PostMessageW(Network.window, WM_CLOSE, 0, 0);
    if (Network.skipDrainAtShutdown == 0) DrainWindow(Network.window);
  }
  // Resetting clears started, so later calls return early until the layer is started again.
  Network = NetworkState{};
  if (gApiTable.WSACleanup != nullptr) reinterpret_cast<int (*)()>(gApiTable.WSACleanup)();
  LogAddUtf16(u"ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

// The handle type is registered and the layer is marked started with the given window. No socket
// library start-up happens here.
int StartNetworkLayerForTest(HWND window) {
  EnsureApiTableLoaded();
  if (RegisterHandleType(HandleTypeNetwork, sizeof(NetworkHandle), kMaxNetworkHandles,
                         InitNetworkHandle, DeleteNetworkHandle, nullptr, u"Network") != 0) {
    return -1;
  }
  Network.started = 1;
  Network.window = window;
  return 0;
}

// An existing socket is wrapped in a new handle. A listening handle is left unconnected and
// becomes the one AcceptNetWork accepts from.
int AddNetworkHandleForTest(SOCKET socket, int listening) {
  NetworkHold hold;
  const int handle = AllocHandle(HandleTypeNetwork, 0, -1);
  NetworkHandle* data = handle < 0 ? nullptr : Lookup(handle);
  if (data == nullptr) return -1;
  data->valid = 1;
  data->socket = socket;
  data->connected = listening != 0 ? 0 : 1;
  data->framing = Network.plainStream == 0 ? 1 : 0;
  data->deleteWhenClosed = Network.noAutoDelete == 0 ? 1 : 0;
  ByteRingInit(&data->receiveRing);
  ByteRingInit(&data->sendRing);
  if (listening != 0) Network.listeningHandle = handle;
  return handle;
}
