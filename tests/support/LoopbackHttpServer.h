// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one
// connection at a time, each answered by the handler and then closed. It
// records every request (a proxy request keeps its absolute target), can
// speak TLS with a given context, send a body chunked, without a length,
// generated on the fly or as raw bytes, and stall part-way until released.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace loopback_http {

// Holds one request as ReadRequest parses it: headers stay in arrival order with their names as
// sent, and duplicates are kept.
struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of the name (any case), or "" with found false.
  std::string Header(const std::string& name, bool* found = nullptr) const {
    // Scans in order and compares names with strcasecmp, so the first match wins and later
    // duplicates are only reachable through headers.
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) {
        if (found != nullptr) *found = true;
        return value;
      }
    }
    if (found != nullptr) *found = false;
    return {};
  }
  // Tells a header sent with an empty value from one never sent, which Header's return value alone
  // cannot.
  bool HasHeader(const std::string& name) const {
    bool found = false;
    Header(name, &found);
    return found;
  }
};

// Precedence when sending: a non-empty raw replaces everything, then chunked beats lengthOverride,
// which beats sendLength.
struct Reply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body of this many bytes, byte i being i * 7 modulo 251, in place of body.
  size_t generatedSize = 0;
  bool chunked = false;
  bool sendLength = true;        // without it the body ends with the connection
  std::string lengthOverride;    // sent as Content-Length in place of the size
  size_t stallAfter = SIZE_MAX;  // body bytes sent before waiting for Release
  std::string raw;               // when not empty, the whole answer as it is sent
};

// Index 40 gives 280 % 251 = 29; the pattern repeats every 251 bytes, so a reader can check any
// byte from its offset alone.
inline char GeneratedByte(size_t index) { return static_cast<char>((index * 7) % 251); }

class Server {
 public:
  using Handler = std::function<Reply(const Request&)>;

  // SIGPIPE is ignored for the whole process so a client hanging up mid-reply makes a write fail
  // instead of ending the program.
  explicit Server(Handler handler, SSL_CTX* tls = nullptr)
      : handler_(std::move(handler)), tls_(tls) {
    signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left 0, so the kernel picks a free one, read back through getsockname below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 16);
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The serving thread starts only after port_ is set, so Port and Url are usable as soon as
    // construction returns.
    thread_ = std::thread([this] { Serve(); });
  }

  // Release wakes a reply waiting at a stall; the serve loop sees stop_ within one 20 ms poll once
  // the current connection ends, so join returns.
  ~Server() {
    stop_ = true;
    Release();
    thread_.join();
    ::close(listener_);
  }

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path, const char* scheme = "http",
                  const char* host = "127.0.0.1") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_) + path;
  }

  // Answers a copy taken under the lock, so the caller can read it while the serving thread keeps
  // appending.
  std::vector<Request> Requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }
  // Connections whose TLS handshake failed.
  int FailedHandshakes() const { return failedHandshakes_; }
  // Ends every stall, now and later.
  void Release() {
    // Setting the flag under the lock keeps a stalled Answer from checking it and then sleeping
    // through the notify.
    std::lock_guard guard(lock_);
    released_ = true;
    wake_.notify_all();
  }
  // True once a stalled reply has sent its first part.
  bool Stalled() const { return stalled_; }

 private:
  struct Connection {
    int socket = -1;
    SSL* ssl = nullptr;
    // Loops because send and SSL_write may take only part of the data; a zero or negative result
    // gives false and the caller abandons the reply.
    bool Send(const char* data, size_t size) {
      while (size > 0) {
        const long sent = ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(size))
                                         : ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
      }
      return true;
    }
    bool Send(const std::string& text) { return Send(text.data(), text.size()); }
    // Gives 0 when the peer closes and a negative value on error; ReadRequest treats both as
    // failure.
    long Receive(char* buffer, size_t size) {
      return ssl != nullptr ? SSL_read(ssl, buffer, static_cast<int>(size))
                            : ::recv(socket, buffer, size, 0);
    }
  };

  // One connection at a time: the next accept comes only after Answer returns and the socket is
  // closed, so other clients wait in the backlog of 16.
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) continue;
      Connection connection{socket, nullptr};
      if (tls_ != nullptr) {
        connection.ssl = SSL_new(tls_);
        SSL_set_fd(connection.ssl, socket);
        // A failed handshake is counted and the connection dropped; nothing is read and the
        // handler is not called.
        if (SSL_accept(connection.ssl) != 1) {
          ++failedHandshakes_;
          SSL_free(connection.ssl);
          ::close(socket);
          continue;
        }
      }
      Answer(connection);
      if (connection.ssl != nullptr) {
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
      }
      ::close(socket);
    }
  }

  bool ReadRequest(Connection& connection, Request& request) {
    std::string data;
    char buffer[4096];
    size_t end = std::string::npos;
    // Reads until the blank line that ends the head, giving up if the peer closes or more than 64
    // KiB arrive without it.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      const long got = connection.Receive(buffer, sizeof(buffer));
      if (got <= 0 || data.size() > 65536) return false;
      data.append(buffer, static_cast<size_t>(got));
    }
    const std::string head = data.substr(0, end);
    // Body bytes that came in the same reads as the head.
    std::string rest = data.substr(end + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // For "GET /x HTTP/1.1", space1 is 3 and space2 is 6, so the target is "/x"; a proxy's
    // absolute URL is kept whole.
    const size_t space1 = first.find(' ');
    const size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    // Each pass takes the line after the previous CRLF; the last line has lineEnd npos and runs to
    // the end, and lines without a colon are skipped.
    while (lineEnd != std::string::npos) {
      const size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd - start);
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      size_t valueStart = colon + 1;
      while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
      request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    // A missing or unparsable Content-Length gives 0 through atoll, so the body is empty; chunked
    // request bodies are not decoded.
    const size_t length = static_cast<size_t>(std::atoll(request.Header("Content-Length").c_str()));
    while (rest.size() < length) {
      const long got = connection.Receive(buffer, sizeof(buffer));
      if (got <= 0) return false;
      rest.append(buffer, static_cast<size_t>(got));
    }
    request.body = rest.substr(0, length);
    return true;
  }

  void Answer(Connection& connection) {
    Request request;
    // A request that could not be read is neither recorded nor answered.
    if (!ReadRequest(connection, request)) return;
    {
      std::lock_guard guard(lock_);
      // Recorded before the handler runs, so Requests shows it while the handler or a stall is
      // still in progress.
      requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    if (!reply.raw.empty()) {
      connection.Send(reply.raw);
      return;
    }
    // A non-zero generatedSize wins over body.
    const size_t size = reply.generatedSize != 0 ? reply.generatedSize : reply.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [key, value] : reply.headers) head += key + ": " + value + "\r\n";
    if (reply.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (!reply.lengthOverride.empty()) {
      head += "Content-Length: " + reply.lengthOverride + "\r\n";
    } else if (reply.sendLength) {
      head += "Content-Length: " + std::to_string(size) + "\r\n";
    }
    // Every reply closes the connection, which is what ends a body sent without a length.
    head += "Connection: close\r\n\r\n";
    if (!connection.Send(head)) return;
    std::vector<char> piece(64 * 1024);
    // Pieces are at most 64 KiB and stop at the stall point: size 100000 with stallAfter 1000
    // sends 1000, waits, then 65536 and 33464; each piece is one chunk when chunked.
    for (size_t sent = 0; sent < size;) {
      size_t count = std::min(piece.size(), size - sent);
      if (sent < reply.stallAfter) count = std::min(count, reply.stallAfter - sent);
      for (size_t i = 0; i < count; ++i) {
        piece[i] = reply.generatedSize != 0 ? GeneratedByte(sent + i) : reply.body[sent + i];
      }
      if (reply.chunked) {
        char length[32];
        std::snprintf(length, sizeof(length), "%zx\r\n", count);
        if (!connection.Send(length)) return;
      }
      if (!connection.Send(piece.data(), count)) return;
      if (reply.chunked && !connection.Send("\r\n")) return;
      sent += count;
      if (sent == reply.stallAfter) {
        // Set before waiting, so a test polling Stalled knows the first part has already been
        // written.
        stalled_ = true;
        std::unique_lock guard(lock_);
        // Woken by Release or the destructor; released_ stays true, so later stalls go straight
        // on.
        wake_.wait(guard, [this] { return released_ || stop_; });
        if (stop_) return;
      }
    }
    // The zero-length chunk ending the body; an early return skips it.
    if (reply.chunked) connection.Send("0\r\n\r\n");
  }

  Handler handler_;
  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the test thread reads these while the serving thread writes them.
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<int> failedHandshakes_{0};
  std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_ and never reset once set.
  bool released_ = false;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace loopback_http
