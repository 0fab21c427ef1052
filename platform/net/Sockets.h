// Sockets over POSIX sockets, as the platform's socket library gives them: a
// SOCKET is the descriptor, errors are read with WSAGetLastError (per thread,
// from errno), addresses have the platform's layout and family numbers.
// WSAAsyncSelect makes the socket non-blocking and records the request; no
// window messages are sent for it.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

constexpr int MSG_PEEK = 0x2;

constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;

// Address families (the system headers define their own under the usual names).
constexpr USHORT kAddressFamilyInet = 2;
constexpr USHORT kAddressFamilyInet6 = 23;

struct SOCKADDR {
  USHORT sa_family;
  char sa_data[14];
};

// Port and address in network byte order.
struct SOCKADDR_IN {
  USHORT sin_family;
  USHORT sin_port;
  BYTE sin_addr[4];
  char sin_zero[8];
};

struct SOCKADDR_IN6 {
  USHORT sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  BYTE sin6_addr[16];
  ULONG sin6_scope_id;
};

// The peer's address in the platform's form when addr is not null and
// *length holds it (16 bytes for IPv4, 28 for IPv6); WSAEFAULT otherwise.
SOCKET accept(SOCKET s, SOCKADDR* addr, int* length);
// Bytes read, 0 when the peer closed, SOCKET_ERROR (WSAEWOULDBLOCK when a
// non-blocking socket has nothing). MSG_PEEK leaves the bytes queued.
int recv(SOCKET s, char* buffer, int length, int flags);
// Bytes sent or SOCKET_ERROR; a closed peer is an error, never a signal.
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);
int WSAGetLastError();
// 0, or SOCKET_ERROR for a socket that is not open.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events);

// The last WSAAsyncSelect request of an open socket, for tests: false when none.
struct AsyncSelectRequest {
  HWND window;
  UINT message;
  LONG events;
};
bool GetAsyncSelectRequest(SOCKET s, AsyncSelectRequest* request);

}  // namespace platform
