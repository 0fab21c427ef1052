// Sockets of the stand-in over POSIX sockets: accept with the platform's
// address layout, peeking receive, send, the error numbers and the recorded
// asynchronous-select requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/net/Sockets.h"

namespace {

TEST(StandInSockets, AcceptGivesThePeerInThePlatformsLayout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port is left at zero, so bind takes any free loopback port. getsockname then writes the
  // chosen port back into address so the client can connect to it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The blocking connect completes against the listen backlog before any accept runs, so the
  // connection is already queued when the platform accept is called.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // This is the client's own address. Its port is what accept must report as the peer's.
  sockaddr_in local{};
  length = sizeof(local);
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);

  platform::SOCKADDR_IN peer{};
  // A length of 8 is below the platform address size, so accept fails with WSAEFAULT. The accept
  // after it still finds the one connection, so the failed call left it queued.
  int small = 8;
  EXPECT_EQ(platform::accept(listener, reinterpret_cast<platform::SOCKADDR*>(&peer), &small),
            platform::INVALID_SOCKET);
  EXPECT_EQ(platform::WSAGetLastError(), platform::WSAEFAULT);
  int size = sizeof(peer);
  const platform::SOCKET accepted =
      platform::accept(listener, reinterpret_cast<platform::SOCKADDR*>(&peer), &size);
  ASSERT_NE(accepted, platform::INVALID_SOCKET);
  // On success accept writes back the length it filled, which is 16 here.
  EXPECT_EQ(size, 16);
  EXPECT_EQ(peer.sin_family, platform::kAddressFamilyInet);
  EXPECT_EQ(peer.sin_port, local.sin_port);
  EXPECT_EQ(peer.sin_addr[0], 127);
  EXPECT_EQ(peer.sin_addr[3], 1);

  // Nothing waits: a non-blocking socket says so.
  ASSERT_EQ(platform::WSAAsyncSelect(accepted, nullptr, 0x505, platform::FD_READ), 0);
  char buffer[8];
  // After WSAAsyncSelect the accepted socket no longer blocks. A peek with nothing sent fails at
  // once with WSAEWOULDBLOCK instead of waiting for data.
  EXPECT_EQ(platform::recv(accepted, buffer, 4, platform::MSG_PEEK), platform::SOCKET_ERROR);
  EXPECT_EQ(platform::WSAGetLastError(), platform::WSAEWOULDBLOCK);
  // The request is kept per socket with its message and event mask. closesocket drops it, so the
  // lookup after the close reports false.
  platform::AsyncSelectRequest request{};
  ASSERT_TRUE(platform::GetAsyncSelectRequest(accepted, &request));
  EXPECT_EQ(request.message, 0x505u);
  EXPECT_EQ(request.events, platform::FD_READ);
  EXPECT_EQ(platform::closesocket(accepted), 0);
  EXPECT_FALSE(platform::GetAsyncSelectRequest(accepted, &request));
  ::close(client);
  ::close(listener);
}

TEST(StandInSockets, PeekLeavesTheBytesAndAClosedPeerNeitherSignalsNorBlocks) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // socketpair gives two connected ends without a listener, and both ends are driven through the
  // platform calls.
  ASSERT_EQ(platform::send(pair[0], "abc", 3, 0), 3);
  char buffer[8] = {};
  // The peek reports all 3 bytes but leaves them in place, so the reads after it get 2 bytes and
  // then the last 1.
  EXPECT_EQ(platform::recv(pair[1], buffer, 8, platform::MSG_PEEK), 3);
  EXPECT_EQ(platform::recv(pair[1], buffer, 2, 0), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(platform::recv(pair[1], buffer, 8, 0), 1);
  ::close(pair[1]);
  // With the reading end closed, send fails with WSAESHUTDOWN. The test running on shows the write
  // did not end the process with SIGPIPE.
  EXPECT_EQ(platform::send(pair[0], "x", 1, 0), platform::SOCKET_ERROR);
  EXPECT_EQ(platform::WSAGetLastError(), platform::WSAESHUTDOWN);
  ::close(pair[0]);
  // pair[0] is closed now, so the descriptor is no socket at all and recv reports WSAENOTSOCK.
  EXPECT_EQ(platform::recv(pair[0], buffer, 1, 0), platform::SOCKET_ERROR);
  EXPECT_EQ(platform::WSAGetLastError(), platform::WSAENOTSOCK);
  // INVALID_SOCKET is refused as well; only the return value is checked here.
  EXPECT_EQ(platform::recv(platform::INVALID_SOCKET, buffer, 1, 0), platform::SOCKET_ERROR);
}

}  // namespace
