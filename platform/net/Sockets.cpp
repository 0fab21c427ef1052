/*
 * Sockets as the platform's socket calls over POSIX descriptors. Each call turns its SOCKET back
 * into a descriptor and runs the POSIX call. On failure it stores a platform error code in a
 * per-thread slot that WSAGetLastError reads. Errno values go through one mapping table, and peer
 * addresses are rewritten into the platform's structures and family numbers. WSAAsyncSelect only
 * makes the descriptor non-blocking and records the request in a locked table keyed by SOCKET,
 * which closesocket clears.
 */
#include "platform/net/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Per thread, so a failure on one thread never overwrites the code another thread is about to
// read; 0 until the first failure.
thread_local int tLastError = 0;

struct SelectTable {
  std::mutex lock;
  std::map<SOCKET, AsyncSelectRequest> requests;
};

SelectTable& Selects() {
  // Allocated once and never deleted, so the table stays usable by calls made while static objects
  // are destroyed at exit.
  static SelectTable* table = new SelectTable;
  return *table;
}

// Any errno not listed becomes WSAEINVAL; EBADF is reported as not a socket.
int ErrorOf(int error) {
  switch (error) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EADDRINUSE: return WSAEADDRINUSE;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Records the code and returns SOCKET_ERROR, so int-returning callers can fail in one statement.
int Fail(int error) {
  tLastError = error;
  return SOCKET_ERROR;
}

int FailFromErrno() { return Fail(ErrorOf(errno)); }

// The descriptor of a SOCKET, or -1 for a value no descriptor can have.
int DescriptorOf(SOCKET s) { return s <= static_cast<SOCKET>(INT_MAX) ? static_cast<int>(s) : -1; }

// The peer's address in the platform's layout; false when it does not fit.
bool StorePeer(const sockaddr_storage& peer, SOCKADDR* addr, int* length) {
  // IPv6 needs the full 28-byte structure; IPv4 and any other family fall through to the 16-byte
  // one.
  if (peer.ss_family == AF_INET6) {
    if (*length < static_cast<int>(sizeof(SOCKADDR_IN6))) return false;
    const auto& from = reinterpret_cast<const sockaddr_in6&>(peer);
    SOCKADDR_IN6 out{};
    out.sin6_family = kAddressFamilyInet6;
    out.sin6_port = from.sin6_port;
    out.sin6_flowinfo = from.sin6_flowinfo;
    std::memcpy(out.sin6_addr, &from.sin6_addr, sizeof(out.sin6_addr));
    out.sin6_scope_id = from.sin6_scope_id;
    std::memcpy(addr, &out, sizeof(out));
    *length = sizeof(out);
    return true;
  }
  if (*length < static_cast<int>(sizeof(SOCKADDR_IN))) return false;
  SOCKADDR_IN out{};
  out.sin_family = kAddressFamilyInet;
  // A family that is neither IPv4 nor IPv6 still yields an IPv4-shaped address, with port and
  // address left zero.
  if (peer.ss_family == AF_INET) {
    const auto& from = reinterpret_cast<const sockaddr_in&>(peer);
    out.sin_port = from.sin_port;
    std::memcpy(out.sin_addr, &from.sin_addr, sizeof(out.sin_addr));
  }
  std::memcpy(addr, &out, sizeof(out));
  *length = sizeof(out);
  return true;
}

}  // namespace

SOCKET accept(SOCKET s, SOCKADDR* addr, int* length) {
  const int listener = DescriptorOf(s);
  // A caller that wants the address must offer at least the IPv4 size before anything is accepted;
  // an IPv6 peer is checked against 28 bytes only after the accept.
  const bool addressFits =
      addr == nullptr || (length != nullptr && *length >= static_cast<int>(sizeof(SOCKADDR_IN)));
  if (listener < 0 || !addressFits) {
    Fail(listener < 0 ? WSAENOTSOCK : WSAEFAULT);
    return INVALID_SOCKET;
  }
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof(peer);
  const int accepted =
      ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  if (accepted < 0) {
    FailFromErrno();
    return INVALID_SOCKET;
  }
  // By now the connection is off the queue, so when its address does not fit it is closed and the
  // caller gets WSAEFAULT and no socket.
  if (addr != nullptr && !StorePeer(peer, addr, length)) {
    ::close(accepted);
    Fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(accepted);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  const int descriptor = DescriptorOf(s);
  if (descriptor < 0) return Fail(WSAENOTSOCK);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  // Only MSG_PEEK is passed on; every other flag bit is dropped.
  const int native = (flags & MSG_PEEK) != 0 ? MSG_PEEK : 0;
  ssize_t got;
  // A read interrupted by a signal is retried rather than reported as WSAEINTR.
  do {
    got = ::recv(descriptor, buffer, static_cast<size_t>(length), native);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return FailFromErrno();
  return static_cast<int>(got);
}

int send(SOCKET s, const char* buffer, int length, int) {
  const int descriptor = DescriptorOf(s);
  if (descriptor < 0) return Fail(WSAENOTSOCK);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, reported as WSAESHUTDOWN,
    // instead of raising SIGPIPE; the caller's flags are ignored.
    sent = ::send(descriptor, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return FailFromErrno();
  return static_cast<int>(sent);
}

int closesocket(SOCKET s) {
  const int descriptor = DescriptorOf(s);
  if (descriptor < 0) return Fail(WSAENOTSOCK);
  {
    SelectTable& table = Selects();
    std::lock_guard<std::mutex> hold(table.lock);
    // Forgotten before the close, so a later socket that gets the same descriptor number starts
    // without a request; this happens even when the close then fails.
    table.requests.erase(s);
  }
  if (::close(descriptor) != 0) return FailFromErrno();
  return 0;
}

int WSAGetLastError() { return tLastError; }

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
  const int descriptor = DescriptorOf(s);
  if (descriptor < 0) return Fail(WSAENOTSOCK);
  const int flags = ::fcntl(descriptor, F_GETFL);
  // Existing status flags are kept and O_NONBLOCK is added; on failure nothing is recorded.
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return FailFromErrno();
  SelectTable& table = Selects();
  std::lock_guard<std::mutex> hold(table.lock);
  // Replaces any earlier request for this socket; events are stored as given, 0 included.
  table.requests[s] = {window, message, events};
  return 0;
}

bool GetAsyncSelectRequest(SOCKET s, AsyncSelectRequest* request) {
  SelectTable& table = Selects();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = table.requests.find(s);
  // A null request reports false even when a request is recorded.
  if (found == table.requests.end() || request == nullptr) return false;
  *request = found->second;
  return true;
}

}  // namespace platform
