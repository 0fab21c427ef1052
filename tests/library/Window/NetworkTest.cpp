// The socket layer over POSIX sockets: the layer is started by its test hook,
// a socket pair or a loopback listener stands for the peer, and socket events
// are handed to HandleSocketMessage directly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Window/Network.h"
#include "Windows/ApiTable.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/RecordingWindow.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the wire form the layer reads and writes: a four-byte little-endian length, then the
// payload. For example, "ab" becomes 02 00 00 00 'a' 'b', and a 5000-byte message starts with 0x88
// 0x13 0x00 0x00.
Bytes Framed(const std::string& data) {
  const auto size = static_cast<uint32_t>(data.size());
  Bytes bytes = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                 static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// Matches whole lines only, trailing newline included, against every text the log double has
// captured since the last clear.
bool LoggedLine(const std::string& text) {
  for (const std::string& line : LoggedTexts()) {
    if (line == text) return true;
  }
  return false;
}

class NetworkTest : public ::testing::Test {
 protected:
  // The API table is loaded before any platform call. Each test gets a fresh connected stream
  // pair, and the log is cleared so that assertions see only this test's lines.
  void SetUp() override {
    EnsureApiTableLoaded();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    ClearLoggedTexts();
  }
  void TearDown() override {
    // The layer is shut down first, so that the handles it owns are deleted before ClosePair
    // decides whether pair_[1] is still ours to close.
    ShutdownNetworkLayer();
    ClosePair();
  }

  // Our end is closed by its handle's deletion when a handle owns it.
  void ClosePair() {
    ::close(pair_[0]);
    if (!owned_) ::close(pair_[1]);
    // Resetting the flag lets a test that builds several layers in a row start each one unowned.
    owned_ = false;
  }

  // The layer with a handle over our end of the pair; the peer writes to pair_[0].
  int StartWithPair(platform::HWND window = nullptr) {
    // The window defaults to null. The same window is later given to WSAAsyncSelect, so socket
    // events for the pair are aimed at it.
    EXPECT_EQ(StartNetworkLayerForTest(window), 0);
    // A second argument of 0 registers an ordinary connection handle; the accept test passes 1 to
    // register a listener instead.
    const int handle = AddNetworkHandleForTest(static_cast<platform::SOCKET>(pair_[1]), 0);
    // -1 means registration failed; only a registered handle closes pair_[1] when it is deleted.
    owned_ = handle != -1;
    // Asks for the same read, write and close events, under NetworkSocketMessage, that the layer
    // gives the sockets it accepts.
    platform::WSAAsyncSelect(static_cast<platform::SOCKET>(pair_[1]), window, NetworkSocketMessage,
                             platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
    return handle;
  }

  void PeerWrites(const Bytes& bytes) {
    // Anything short of the whole buffer fails the test, so a frame is never left half-written by
    // accident.
    ASSERT_EQ(::write(pair_[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  static std::string Received(NetworkHandle* data) {
    std::string text(static_cast<size_t>(data->receiveRing.dataSize), '\0');
    // A last argument of 1 copies without consuming: calling Received twice returns the same
    // bytes. DataWrapsAroundTheRingsEnd passes 0 to consume.
    ByteRingRead(&data->receiveRing, text.data(), data->receiveRing.dataSize, 1);
    return text;
  }

  // pair_[0] is the peer's end, which tests write to and read from; pair_[1] is handed to the
  // layer.
  int pair_[2] = {-1, -1};
  bool owned_ = false;
};

// Before any start, the pump and the shutdown both report 0, accept reports -1, and none of them
// logs anything.
TEST_F(NetworkTest, WithoutTheLayerThePumpAndTheEndDoNothing) {
  EXPECT_EQ(PumpNetworkWindow(1), 0);
  EXPECT_EQ(ShutdownNetworkLayer(), 0);
  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_TRUE(LoggedTexts().empty());
}

TEST_F(NetworkTest, ALengthSplitOverTwoReadsWaitsAndTheRingGrowsFirst) {
  const int handle = StartWithPair();
  ASSERT_NE(handle, -1);
  NetworkHandle* data = GetNetworkHandle(handle);
  const std::string message(5000, 'm');
  const Bytes framed = Framed(message);
  PeerWrites(Bytes(framed.begin(), framed.begin() + 2));
  // Two bytes are not yet a length, so nothing is reserved: receiveMissing stays 0 and the ring
  // still has no buffer.
  EXPECT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(data->receiveMissing, 0);
  EXPECT_EQ(data->receiveRing.bufferSize, 0);
  // Bytes 2 to 103 finish the length and carry 100 payload bytes. The ring is grown for all 5000
  // before the copy, which leaves 5000 - 100 = 4900 missing. receivedTotal counts only completed
  // messages, so it is still 0.
  PeerWrites(Bytes(framed.begin() + 2, framed.begin() + 104));
  EXPECT_EQ(RecvSocket(handle), 0);
  EXPECT_GE(data->receiveRing.bufferSize, 5000);
  EXPECT_EQ(data->receiveRing.dataSize, 100);
  EXPECT_EQ(data->receiveMissing, 4900);
  EXPECT_EQ(data->receivedTotal, 0);
  // The rest and two more messages in one go.
  Bytes rest(framed.begin() + 104, framed.end());
  // The empty message gets a length of 0 and no payload, so it adds nothing to the ring.
  for (const std::string& more : {std::string("ab"), std::string()}) {
    const Bytes next = Framed(more);
    rest.insert(rest.end(), next.begin(), next.end());
  }
  // One write carries the last 4900 bytes, the "ab" frame and the empty frame, and a single
  // RecvSocket must parse all three.
  PeerWrites(rest);
  EXPECT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(data->receiveMissing, 0);
  // 5000 + 2 + 0 = 5002.
  EXPECT_EQ(data->receivedTotal, 5002);
  EXPECT_EQ(Received(data), message + "ab");
}

TEST_F(NetworkTest, DataWrapsAroundTheRingsEnd) {
  const int handle = StartWithPair();
  NetworkHandle* data = GetNetworkHandle(handle);
  PeerWrites(Framed(std::string(1500, 'a')));
  ASSERT_EQ(RecvSocket(handle), 0);
  // Whatever size the ring grew to for 1500 bytes; the second message is sized from it.
  const int size = data->receiveRing.bufferSize;
  // Consume most of it, so the next message wraps.
  std::string taken(1400, '\0');
  // A last argument of 0 consumes: 1400 bytes leave the ring, and the last 100 'a's stay at the
  // ring's middle.
  ByteRingRead(&data->receiveRing, taken.data(), 1400, 0);
  // The 'b' run fills the room after the first 1500 bytes, and the 300 'c's run past the end. In
  // total the ring holds 100 + size - 1200 = size - 1100 bytes, so it must not grow.
  const std::string second = std::string(size - 1500, 'b') + std::string(300, 'c');
  PeerWrites(Framed(second));
  ASSERT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(data->receiveRing.bufferSize, size);
  EXPECT_EQ(Received(data), std::string(100, 'a') + second);
}

TEST_F(NetworkTest, ImpossibleLengthsPutTheHandleInError) {
  struct Case {
    const char* name;
    Bytes length;
  };
  // As a signed length, FF FF FF FF reads as -1, and 01 00 00 04 is 0x04000001, one byte over 64
  // MiB.
  const Case cases[] = {
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"above 64 MiB", {0x01, 0x00, 0x00, 0x04}},
  };
  for (const Case& c : cases) {
    const int handle = StartWithPair();
    PeerWrites(c.length);
    // The length alone is enough to reject the message; no ring space is reserved for it.
    EXPECT_EQ(RecvSocket(handle), -1) << c.name;
    NetworkHandle* data = GetNetworkHandle(handle);
    EXPECT_EQ(data->error, 1) << c.name;
    EXPECT_EQ(data->receiveRing.bufferSize, 0) << c.name;
    ClearLoggedTexts();
    // Once in error, a handle refuses every later receive with -1 and logs the error-state line
    // named after RecvSocket.
    EXPECT_EQ(RecvSocket(handle), -1) << c.name;
    EXPECT_TRUE(LoggedLine("このネットワークハンドルにはエラーが発生しています in RecvSocket\n")) << c.name;
    // The errored handle stays in error, so each case builds a new layer and a new pair. ClosePair
    // comes before socketpair so that TearDown closes only the last pair.
    ShutdownNetworkLayer();
    ClosePair();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
  }
}

TEST_F(NetworkTest, SendingFramesTheQueuedBytesAsOneMessage) {
  const int handle = StartWithPair();
  NetworkHandle* data = GetNetworkHandle(handle);
  ByteRing& ring = data->sendRing;
  // The reservation makes the ring own a buffer, so that start and end can be placed by hand
  // below.
  ASSERT_EQ(ByteRingReserve(&ring, 10), 0);
  // Queued bytes that wrap at the ring's end.
  const int size = ring.bufferSize;
  // Three bytes before the end: "framed!" puts 3 bytes at the tail and 4 at the start of the
  // buffer.
  ring.start = ring.end = size - 3;
  const std::string text = "framed!";
  for (char c : text) {
    // This wraps the way the ring's own writer does, and dataSize is kept in step with it.
    if (ring.end == ring.bufferSize) ring.end = 0;
    ring.buffer[ring.end++] = static_cast<unsigned char>(c);
    ring.dataSize += 1;
  }
  // The 7 queued bytes go out behind their length as 4 + 7 = 11 bytes in one message. The ring
  // empties, and sendMessageLeft of 0 means no part of a message is still pending.
  EXPECT_EQ(SendSocket(handle), 0);
  EXPECT_EQ(ring.dataSize, 0);
  EXPECT_EQ(data->sendMessageLeft, 0);
  unsigned char got[32] = {};
  ASSERT_EQ(::read(pair_[0], got, sizeof(got)), 11);
  EXPECT_EQ(Bytes(got, got + 11), Framed(text));
  // Nothing queued: nothing sent.
  EXPECT_EQ(SendSocket(handle), 0);
  ::fcntl(pair_[0], F_SETFL, O_NONBLOCK);
  // The non-blocking read fails, which proves the second send wrote nothing, not even a
  // zero-length frame.
  EXPECT_EQ(::read(pair_[0], got, sizeof(got)), -1);
}

TEST_F(NetworkTest, SocketEventsGoToTheirHandle) {
  const int handle = StartWithPair();
  NetworkHandle* data = GetNetworkHandle(handle);
  const auto socket = static_cast<platform::WPARAM>(pair_[1]);
  // No handle has socket 999: the call returns 0 and logs the numbered communication-error line.
  EXPECT_EQ(HandleSocketMessage(nullptr, NetworkSocketMessage, 999, platform::FD_READ), 0);
  EXPECT_TRUE(LoggedLine("通信エラー No.1\n"));
  PeerWrites(Framed("hi"));
  // 1 reports the event as handled; the frame was read into the pair handle's ring.
  EXPECT_EQ(HandleSocketMessage(nullptr, NetworkSocketMessage, socket, platform::FD_READ), 1);
  EXPECT_EQ(Received(data), "hi");
  data->connectPending = 1;
  data->connected = 0;
  // MAKELPARAM puts 10061 in the high word as the event's error code, and a connect event with an
  // error leaves the handle unconnected.
  HandleSocketMessage(nullptr, NetworkSocketMessage, socket,
                      platform::MAKELPARAM(platform::FD_CONNECT, 10061));
  EXPECT_EQ(data->connected, 0);
  // Without an error, the connect event marks the handle connected and clears connectPending.
  HandleSocketMessage(nullptr, NetworkSocketMessage, socket, platform::FD_CONNECT);
  EXPECT_EQ(data->connected, 1);
  EXPECT_EQ(data->connectPending, 0);
  HandleSocketMessage(nullptr, NetworkSocketMessage, socket, platform::FD_CLOSE);
  EXPECT_EQ(data->connected, 0);
  EXPECT_EQ(data->closed, 1);
  // Deferred: events are only noted.
  data->deferred = 1;
  PeerWrites(Framed("later"));
  EXPECT_EQ(HandleSocketMessage(nullptr, NetworkSocketMessage, socket, platform::FD_READ), 1);
  HandleSocketMessage(nullptr, NetworkSocketMessage, socket, platform::FD_WRITE);
  EXPECT_EQ(data->pendingRead, 1);
  EXPECT_EQ(data->pendingWrite, 1);
  EXPECT_EQ(Received(data), "hi");

  ClearLoggedTexts();
  // Both a number past the live handle and -1 are refused with -1, and each call logs the
  // invalid-handle line naming itself.
  EXPECT_EQ(RecvSocket(handle + 1), -1);
  EXPECT_EQ(SendSocket(-1), -1);
  EXPECT_TRUE(LoggedLine("有効なネットワークハンドルではありません in RecvSocket\n"));
  EXPECT_TRUE(LoggedLine("有効なネットワークハンドルではありません in SendSocket\n"));
}

TEST_F(NetworkTest, AcceptMakesAHandleForTheConnectionWithItsPeer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 2), 0);
  // Port 0 in bind lets the system pick a free port; getsockname reads it back for the client's
  // connect. The listener is also made non-blocking, so an accept with nobody calling fails
  // instead of blocking.
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(StartNetworkLayerForTest(nullptr), 0);
  // An argument of 1 makes this handle the layer's listening handle.
  const int listening = AddNetworkHandleForTest(static_cast<platform::SOCKET>(listener), 1);
  ASSERT_EQ(Network.listeningHandle, listening);

  // Nobody is calling yet.
  EXPECT_EQ(AcceptNetWork(), -1);
  // The failed accept logs the platform error number and adds no handle, so the count stays at the
  // listener's 1.
  EXPECT_TRUE(LoggedLine("ネットワークログ。acceptに失敗しました[10035]\n"));
  EXPECT_EQ(HandleTypeTable[HandleTypeNetwork].count, 1);

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  sockaddr_in local{};
  length = sizeof(local);
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
  // On loopback the connect completes into the backlog, so the accept event on the listener's
  // socket finds the connection and returns 1.
  EXPECT_EQ(HandleSocketMessage(nullptr, NetworkSocketMessage, static_cast<platform::WPARAM>(listener),
                                platform::FD_ACCEPT),
            1);
  ASSERT_EQ(HandleTypeTable[HandleTypeNetwork].count, 2);
  NetworkHandle* accepted = nullptr;
  // Walks the live list from the node after liveHead and stops at the node whose next is null. The
  // one node that is not the listener is the accepted connection.
  for (HandleListNode* node = HandleTypeTable[HandleTypeNetwork].liveHead.next; node->next != nullptr;
       node = node->next) {
    if (node->handle != listening) accepted = static_cast<NetworkHandle*>(node->data);
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->valid, 1);
  EXPECT_EQ(accepted->framing, 1);
  EXPECT_EQ(accepted->deleteWhenClosed, 1);
  // peerAddress holds the loopback address bytes 127 ... 1. peerPort is compared with the client's
  // sin_port as stored, in network byte order.
  EXPECT_EQ(accepted->peerAddress[0], 127);
  EXPECT_EQ(accepted->peerAddress[3], 1);
  EXPECT_EQ(accepted->peerPort, local.sin_port);
  platform::AsyncSelectRequest request{};
  ASSERT_TRUE(platform::GetAsyncSelectRequest(accepted->socket, &request));
  EXPECT_EQ(request.message, NetworkSocketMessage);
  EXPECT_EQ(request.events, platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);

  // The layer's end deletes the handles and closes their sockets.
  const platform::SOCKET acceptedSocket = accepted->socket;
  // The socket is kept because the shutdown deletes the handle that accepted points to.
  ClearLoggedTexts();
  EXPECT_EQ(ShutdownNetworkLayer(), 0);
  // The shutdown logs exactly these two lines, unregisters the handle type and clears started. The
  // closed socket then fails recv, and the client reads end of file.
  EXPECT_EQ(LoggedTexts(), (std::vector<std::string>{"ネットワーク関連の終了処理を行います \n",
                                                     "ネットワーク関連の終了処理は完了しました\n"}));
  EXPECT_EQ(HandleTypeTable[HandleTypeNetwork].registered, 0);
  EXPECT_EQ(Network.started, 0);
  char byte = 0;
  EXPECT_EQ(platform::recv(acceptedSocket, &byte, 1, 0), platform::SOCKET_ERROR);
  EXPECT_EQ(::read(client, &byte, 1), 0);  // the peer sees the close
  ::close(client);
}

TEST_F(NetworkTest, ThePumpDeletesFailedAndClosedHandles) {
  RecordingWindow window;
  // The failed handle is on the test's pair; its socket events go to the recording window.
  const int failed = StartWithPair(window.get());
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  ::close(other[0]);
  // The peer end was closed first, so this handle's peer is already gone.
  const int closed = AddNetworkHandleForTest(static_cast<platform::SOCKET>(other[1]), 0);
  int third[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, third), 0);
  ::close(third[0]);
  // Set after closed was added and before kept is added. Only kept survives the pump below, so the
  // flag is taken when a handle is registered.
  Network.noAutoDelete = 1;
  const int kept = AddNetworkHandleForTest(static_cast<platform::SOCKET>(third[1]), 0);
  GetNetworkHandle(failed)->error = 1;
  for (int handle : {closed, kept}) {
    NetworkHandle* data = GetNetworkHandle(handle);
    data->connected = 0;
    data->closed = 1;
  }
  // With 0 the pump deletes nothing: all three handles are still counted.
  EXPECT_EQ(PumpNetworkWindow(0), 0);
  EXPECT_EQ(HandleTypeTable[HandleTypeNetwork].count, 3);
  // The network window's messages are dispatched too.
  platform::PostMessageW(window.get(), platform::WM_USER, 1, 2);
  // With 1 the errored and closed handles are deleted, the kept one stays, and the posted WM_USER
  // reaches the window.
  EXPECT_EQ(PumpNetworkWindow(1), 0);
  EXPECT_EQ(GetNetworkHandle(failed), nullptr);
  EXPECT_EQ(GetNetworkHandle(closed), nullptr);
  EXPECT_NE(GetNetworkHandle(kept), nullptr);
  EXPECT_EQ(window.Of(platform::WM_USER).size(), 1u);
  EXPECT_EQ(ShutdownNetworkLayer(), 0);
  // The shutdown sends the network window a single WM_CLOSE.
  EXPECT_EQ(window.Of(platform::WM_CLOSE).size(), 1u);
}

}  // namespace
