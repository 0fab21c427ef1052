// The HTTP client calls of the stand-in against a loopback server: URL
// parts, requests and their headers, status and length, reads as the body
// arrives, the proxy choices, the certificate checks HTTPS may relax, and a
// close from another thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Handles.h"
#include "platform/net/Curl.h"
#include "platform/net/Internet.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace platform;
using loopback_http::Reply;
using loopback_http::Request;
using loopback_http::Server;

constexpr DWORD kPlainFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

// Both lower- and upper-case proxy variables are cleared, so a proxy set in the environment of the
// test run cannot route the loopback requests elsewhere; ProxyChoices sets http_proxy itself and
// relies on starting from none.
void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

// One request through the calls, as the downloader makes it.
struct Transfer {
  // The three handles form a chain: the session opens the connection, and the connection opens the
  // request; the destructor closes them in reverse order.
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool sent = false;
  DWORD error = 0;

  // The constructor opens and sends in one go and never stops at a failed step: a null handle from
  // an earlier call is passed on to the next, so any failure shows up as sent false plus error.
  // host is the name the connection gives, which a proxy sees in its request target.
  Transfer(int port, const char* verb, const char* path, DWORD flags, const std::string& headers,
           const std::string& body, DWORD access = INTERNET_OPEN_TYPE_DIRECT,
           const char* proxy = nullptr, const char* host = "127.0.0.1") {
    session = InternetOpenA("YORV RPG EDITOR", access, proxy, nullptr, 0);
    connection = InternetConnectA(session, host, static_cast<INTERNET_PORT>(port), nullptr,
                                  nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    request = HttpOpenRequestA(connection, verb, path, nullptr, nullptr, nullptr, flags, 0);
    // An empty body is passed as a null pointer with length zero; the GET test checks that such a
    // request carries no Content-Length.
    sent = HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                            body.empty() ? nullptr : const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size())) != 0;
    // The error is read at once, before any other call can overwrite the thread's last error.
    if (!sent) error = GetLastError();
  }
  // A test that closes a handle itself must set the member to nullptr, or it would be closed a
  // second time here, as the cross-thread close test does.
  ~Transfer() {
    if (request != nullptr) InternetCloseHandle(request);
    if (connection != nullptr) InternetCloseHandle(connection);
    if (session != nullptr) InternetCloseHandle(session);
  }

  // HTTP_QUERY_FLAG_NUMBER makes the query write the status as a DWORD into status instead of
  // text; size tells it the buffer holds four bytes.
  DWORD Status() {
    DWORD status = 0;
    DWORD size = sizeof(status);
    EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &size, nullptr));
    return status;
  }

  // Reads until a call succeeds with zero bytes, the end of the body; a failed read stops early,
  // keeps what was read and stores the error. chunk bounds each read: ReadAll(1000) on a
  // 10000-byte body takes at least ten reads plus the final empty one.
  std::string ReadAll(DWORD chunk = 4096) {
    std::string body;
    std::string buffer(chunk, '\0');
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(request, buffer.data(), chunk, &got)) {
        error = GetLastError();
        return body;
      }
      if (got == 0) return body;
      EXPECT_LE(got, chunk);
      body.append(buffer.data(), got);
    }
  }
};

// Proxy variables and the nullptr certificate setting are put back before and after each test, so
// what one test sets cannot reach the next.
class InternetStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    SetInternetTrustedCertificates(nullptr);
  }
  void TearDown() override {
    ClearProxyEnvironment();
    SetInternetTrustedCertificates(nullptr);
  }
};

// The cases check default ports (80, 21, and 0 for an unknown scheme), that a fragment is dropped
// while the query stays in the path, that user and password are skipped, that IPv6 brackets are
// removed and that the scheme is matched without case.
TEST_F(InternetStandIn, CrackUrlGivesTheParts) {
  struct Case {
    const char* url;
    INTERNET_SCHEME scheme;
    const char* host;
    INTERNET_PORT port;
    const char* path;
  };
  const Case cases[] = {
      {"http://example.invalid/a/b.txt", INTERNET_SCHEME_HTTP, "example.invalid", 80, "/a/b.txt"},
      {"https://example.invalid:8443/x?y=1#top", INTERNET_SCHEME_HTTPS, "example.invalid", 8443,
       "/x?y=1"},
      {"HTTP://user:pw@[::1]:81", INTERNET_SCHEME_HTTP, "::1", 81, ""},
      {"ftp://files.invalid/f", INTERNET_SCHEME_FTP, "files.invalid", 21, "/f"},
      {"gopher://old.invalid/", INTERNET_SCHEME_UNKNOWN, "old.invalid", 0, "/"},
  };
  for (const Case& c : cases) {
    char host[4096];
    char path[4096];
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    // Lengths go in as buffer sizes and come back as the characters written, without the
    // terminator, as the host check below confirms.
    parts.dwHostNameLength = sizeof(host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof(path);
    ASSERT_TRUE(InternetCrackUrlA(c.url, 0, 0, &parts)) << c.url;
    EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(parts.dwHostNameLength, std::string(c.host).size());
    EXPECT_EQ(parts.nPort, c.port) << c.url;
    EXPECT_STREQ(path, c.path) << c.url;
  }

  // Asked apart, the query is extra information; parts can point into the URL.
  const char* url = "http://h.invalid/p?q=2";
  // With null pointers and nonzero lengths, the call points the parts into the URL text itself, so
  // they are read by pointer and length rather than as terminated strings; asking for extra info
  // moves the query out of the path.
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  ASSERT_TRUE(InternetCrackUrlA(url, 0, 0, &parts));
  EXPECT_EQ(std::string(parts.lpszUrlPath, parts.dwUrlPathLength), "/p");
  EXPECT_EQ(std::string(parts.lpszExtraInfo, parts.dwExtraInfoLength), "?q=2");

  // "long.invalid" is 12 characters, so a 4-byte buffer fails with ERROR_INSUFFICIENT_BUFFER and
  // the length comes back as 13, the space needed with the terminator.
  char small[4];
  URL_COMPONENTSA tight{};
  tight.dwStructSize = sizeof(tight);
  tight.lpszHostName = small;
  tight.dwHostNameLength = sizeof(small);
  EXPECT_FALSE(InternetCrackUrlA("http://long.invalid/", 0, 0, &tight));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tight.dwHostNameLength, 13u);
  // These fail in turn for: no "://", an empty host, a port above 65535, and an unclosed IPv6
  // bracket.
  for (const char* bad : {"no scheme", "http:///path", "http://h.invalid:99999/", "http://[::1/"}) {
    URL_COMPONENTSA any{};
    any.dwStructSize = sizeof(any);
    EXPECT_FALSE(InternetCrackUrlA(bad, 0, 0, &any)) << bad;
  }
}

TEST_F(InternetStandIn, GetSendsTheAgentAndHeadersAndReadsTheBodyInPieces) {
  std::string body;
  // The body is 10000 bytes cycling through a to z, so a piece read twice or out of order would
  // change the string.
  for (int i = 0; i < 10000; ++i) body += static_cast<char>('a' + i % 26);
  Server server([&](const Request&) {
    Reply reply;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/plain"}};
    return reply;
  });
  Transfer transfer(server.Port(), "GET", "/dir/file.txt?x=1", kPlainFlags, "Accept: */*\r\n\r\n", "");
  ASSERT_TRUE(transfer.sent) << transfer.error;
  EXPECT_EQ(transfer.Status(), 200u);
  char length[1024];
  DWORD size = sizeof(length);
  // The length comes back as text, "10000", with size 5: the characters written, without the
  // terminator.
  ASSERT_TRUE(HttpQueryInfoA(transfer.request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_STREQ(length, "10000");
  EXPECT_EQ(size, 5u);
  // "text/plain" is 10 characters, so a 3-byte buffer fails and size becomes 11, the space needed
  // with the terminator, unlike the 5 reported on success above.
  char tiny[3];
  size = sizeof(tiny);
  EXPECT_FALSE(HttpQueryInfoA(transfer.request, HTTP_QUERY_CONTENT_TYPE, tiny, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(transfer.ReadAll(1000), body);

  // The server records every request; exactly one means no retry or extra request was made.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/dir/file.txt?x=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "YORV RPG EDITOR");
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  // no-cache is sent with kPlainFlags even though the caller's headers did not ask for it.
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  EXPECT_FALSE(requests[0].HasHeader("Content-Length"));
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(InternetStandIn, PostSendsTheBodyAndAChunkedAnswerHasNoLength) {
  Server server([](const Request& request) {
    Reply reply;
    reply.body = "got:" + request.body;
    reply.chunked = true;
    return reply;
  });
  // The header text here has no trailing CRLF, unlike the GET test, and must still reach the
  // server; the seven-byte body becomes Content-Length 7.
  Transfer transfer(server.Port(), "POST", "/form", kPlainFlags,
                    "Content-Type: application/json", "{\"a\":1}");
  ASSERT_TRUE(transfer.sent) << transfer.error;
  char length[16];
  DWORD size = sizeof(length);
  // A chunked answer has no Content-Length, so the query fails with ERROR_HTTP_HEADER_NOT_FOUND;
  // reading still joins the chunks into the whole body.
  EXPECT_FALSE(HttpQueryInfoA(transfer.request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  EXPECT_EQ(transfer.ReadAll(), "got:{\"a\":1}");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Content-Length"), "7");
}

TEST_F(InternetStandIn, AnErrorStatusStillAnswersAndAMissingServerFailsTheSend) {
  Server server([](const Request&) {
    Reply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    reply.body = "gone";
    return reply;
  });
  // A 404 still counts as sent; send fails only when no answer comes, and the status is read as
  // for any reply.
  Transfer missing(server.Port(), "GET", "/x", kPlainFlags, "", "");
  ASSERT_TRUE(missing.sent);
  EXPECT_EQ(missing.Status(), 404u);

  // Nothing listens on loopback port 1 in this test, so the connection is refused and the send
  // fails with ERROR_INTERNET_CANNOT_CONNECT.
  Transfer refused(1, "GET", "/x", kPlainFlags, "", "");
  EXPECT_FALSE(refused.sent);
  EXPECT_EQ(refused.error, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(InternetStandIn, ProxyChoices) {
  Server origin([](const Request&) {
    Reply reply;
    reply.body = "origin";
    return reply;
  });
  Server proxy([](const Request&) {
    Reply reply;
    reply.body = "proxy";
    return reply;
  });
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  setenv("http_proxy", ("http://" + proxyAddress).c_str(), 1);

  // Direct access ignores http_proxy even while it is set.
  Transfer direct(origin.Port(), "GET", "/d", kPlainFlags, "", "", INTERNET_OPEN_TYPE_DIRECT);
  ASSERT_TRUE(direct.sent);
  EXPECT_EQ(direct.ReadAll(), "origin");
  EXPECT_TRUE(proxy.Requests().empty());

  // With PRECONFIG, http_proxy is followed, so the answer comes from the proxy server.
  Transfer environment(origin.Port(), "GET", "/e", kPlainFlags, "", "",
                       INTERNET_OPEN_TYPE_PRECONFIG);
  ASSERT_TRUE(environment.sent);
  EXPECT_EQ(environment.ReadAll(), "proxy");
  // The variable is removed first, so the next request's routing comes only from the proxy
  // argument.
  unsetenv("http_proxy");

  // named.invalid never has to resolve: the client hands it to the proxy inside the target, and
  // the proxy server answers by itself.
  Transfer given(origin.Port(), "GET", "/g", kPlainFlags, "", "", INTERNET_OPEN_TYPE_PROXY,
                 proxyAddress.c_str(), "named.invalid");
  ASSERT_TRUE(given.sent);
  EXPECT_EQ(given.ReadAll(), "proxy");

  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // Through a proxy, the target is an absolute URL built from the host given to InternetConnectA
  // and the port.
  EXPECT_EQ(seen[0].target, "http://127.0.0.1:" + std::to_string(origin.Port()) + "/e");
  EXPECT_EQ(seen[1].target, "http://named.invalid:" + std::to_string(origin.Port()) + "/g");
  // Only the direct request reached the origin.
  EXPECT_EQ(origin.Requests().size(), 1u);
}

// A proxy text names the host and port of an HTTP proxy and nothing else:
// curl would read a scheme, a user or a path as another kind of proxy, a
// local socket among them, so each of those fails as a proxy not found.
TEST_F(InternetStandIn, AGivenProxyIsOnlyTheHostAndPortOfAnHttpProxy) {
  Server origin([](const Request&) {
    Reply reply;
    reply.body = "origin";
    return reply;
  });
  Server proxy([](const Request&) {
    Reply reply;
    reply.body = "proxy";
    return reply;
  });
  // A Unix socket listens here as a trap: several texts below name its path, so if any of them
  // were taken as a proxy, the client would connect to it. It is non-blocking so the accept at the
  // end returns -1 at once instead of waiting.
  ScratchFolder folder("px");
  const std::string socketPath = (folder.Path() / "s").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size; the path plus its terminator must fit before strcpy.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  const std::string port = std::to_string(proxy.Port());
  // The refused forms are: any scheme (http in either case too), a user, a path, a query, a
  // leading space, an extra colon, a signed, zero, too large or empty port, an unclosed bracket,
  // and a name in brackets.
  const std::string refused[] = {
      "socks5h://localhost" + socketPath,
      "socks4a://user@localhost" + socketPath,
      "socks5://localhost" + socketPath,
      "localhost" + socketPath,
      "http://127.0.0.1:" + port,
      "HTTP://127.0.0.1:" + port,
      "user@127.0.0.1:" + port,
      "127.0.0.1:" + port + "/path",
      "127.0.0.1:" + port + "?x",
      " 127.0.0.1:" + port,
      "127.0.0.1:" + port + ":1",
      "127.0.0.1:+" + port,
      "127.0.0.1:0",
      "127.0.0.1:65536",
      "127.0.0.1:",
      "[::1",
      "[localhost]:" + port,
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    Transfer transfer(origin.Port(), "GET", "/r", kPlainFlags, "", "", INTERNET_OPEN_TYPE_PROXY,
                      text.c_str(), "named.invalid");
    EXPECT_FALSE(transfer.sent);
    EXPECT_EQ(transfer.error, ERROR_INTERNET_NAME_NOT_RESOLVED);
  }
  // An empty accept queue shows no refused text reached the local socket.
  const int accepted = ::accept(listener, nullptr, nullptr);
  EXPECT_EQ(accepted, -1) << "a proxy text reached the local socket";
  if (accepted >= 0) ::close(accepted);
  ::close(listener);
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_TRUE(origin.Requests().empty());

  // A name as local networks name hosts, an underscore in it too (curl takes
  // every name below "localhost" for this machine).
  for (const std::string& text : {"127.0.0.1:" + port, "localhost:" + port, "proxy_1.localhost:" + port}) {
    SCOPED_TRACE(text);
    Transfer given(origin.Port(), "GET", "/g", kPlainFlags, "", "", INTERNET_OPEN_TYPE_PROXY,
                   text.c_str(), "named.invalid");
    ASSERT_TRUE(given.sent);
    EXPECT_EQ(given.ReadAll(), "proxy");
  }
  EXPECT_EQ(proxy.Requests().size(), 3u);
}

TEST_F(InternetStandIn, HttpsAcceptsAWrongNameOrDateOnlyWhenAskedAndNeverAnUnknownAuthority) {
  using namespace test_certificates;
  // The authority signs otherHost and expired; stranger is a second root that is never written to
  // the trusted file, so strangers chains to an authority the client does not know.
  Issued authority = Issue("Test Authority", nullptr, -10, 3650, 1);
  Issued otherHost = Issue("other-host.invalid", &authority, -1, 365, 2);
  Issued expired = Issue("127.0.0.1", &authority, -30, -1, 3);
  Issued stranger = Issue("Unknown Authority", nullptr, -10, 3650, 4);
  Issued strangers = Issue("127.0.0.1", &stranger, -1, 365, 5);
  // The process id in the name keeps parallel runs from sharing one file in the common temp
  // folder.
  const std::string pem =
      (std::filesystem::temp_directory_path() / ("test-authority-" + std::to_string(getpid()) + ".pem"))
          .string();
  ASSERT_TRUE(WritePem(authority, pem));
  SetInternetTrustedCertificates(pem.c_str());
  auto answer = [](const Request&) {
    Reply reply;
    reply.body = "secret";
    return reply;
  };
  constexpr DWORD kSecure = kPlainFlags | INTERNET_FLAG_SECURE;
  // kRelaxed ignores both name and date; each failing case below drops just the one check its
  // certificate needs.
  constexpr DWORD kRelaxed =
      kSecure | INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
  struct Case {
    const Issued* certificate;
    DWORD flags;
    bool accepted;
  };
  // otherHost passes only when the name check is relaxed and expired only when the date check is;
  // strangers fails even fully relaxed. Every rejection reports ERROR_INTERNET_INVALID_CA.
  const Case cases[] = {
      {&otherHost, kRelaxed, true},
      {&otherHost, kSecure | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID, false},
      {&expired, kRelaxed, true},
      {&expired, kSecure | INTERNET_FLAG_IGNORE_CERT_CN_INVALID, false},
      {&strangers, kRelaxed, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SSL_CTX* context = ServerContext(*c.certificate);
    {
      Server server(answer, context);
      Transfer transfer(server.Port(), "GET", "/s", c.flags, "", "");
      EXPECT_EQ(transfer.sent, c.accepted) << "case " << index;
      if (c.accepted) {
        EXPECT_EQ(transfer.ReadAll(), "secret");
      } else {
        EXPECT_EQ(transfer.error, ERROR_INTERNET_INVALID_CA) << "case " << index;
        // No recorded request shows the handshake failed before any HTTP request went out.
        EXPECT_TRUE(server.Requests().empty());
      }
    }
    SSL_CTX_free(context);
    ++index;
  }
  std::filesystem::remove(pem);
  for (Issued* issued : {&authority, &otherHost, &expired, &stranger, &strangers}) Free(*issued);
}

TEST_F(InternetStandIn, AReaderThatFallsBehindHoldsTheServerBackInsteadOfBufferingTheBody) {
  // A 32 MiB body is generated by the server, far more than socket buffers take in.
  constexpr size_t kSize = 32u << 20;
  Server server([](const Request&) {
    Reply reply;
    reply.generatedSize = kSize;
    return reply;
  });
  Transfer transfer(server.Port(), "GET", "/big", kPlainFlags, "", "");
  ASSERT_TRUE(transfer.sent);
  char buffer[4096];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(transfer.request, buffer, sizeof(buffer), &got));
  size_t total = got;
  // While the reader pauses, the server can only send what the buffers absorb; under half the body
  // sent shows the client is not reading the body into memory on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // What the server got rid of sits in the sockets' buffers and the small
  // window of the paused transfer: far from the whole body.
  EXPECT_LT(server.BodyBytesSent(), kSize / 2);
  bool same = true;
  std::string chunk(1 << 16, '\0');
  do {
    ASSERT_TRUE(InternetReadFile(transfer.request, chunk.data(), static_cast<DWORD>(chunk.size()), &got));
    // Each byte is compared with GeneratedByte at its absolute offset total + i, so a lost or
    // repeated piece shows; after a mismatch the loop still reads on to count the total.
    for (DWORD i = 0; i < got && same; ++i) same = chunk[i] == loopback_http::GeneratedByte(total + i);
    total += got;
  } while (got > 0);
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(same);
}

TEST_F(InternetStandIn, ClosingFromAnotherThreadEndsAWaitingRead) {
  Server server([](const Request&) {
    Reply reply;
    // The server sends 1000 bytes and then stalls, so a later read waits with nothing arriving.
    reply.generatedSize = 100000;
    reply.stallAfter = 1000;
    return reply;
  });
  Transfer transfer(server.Port(), "GET", "/slow", kPlainFlags, "", "");
  ASSERT_TRUE(transfer.sent);
  char buffer[4096];
  DWORD got = 0;
  DWORD total = 0;
  // At least the first 1000 bytes are read, so the next read blocks on the stall.
  while (total < 1000) {
    ASSERT_TRUE(InternetReadFile(transfer.request, buffer, sizeof(buffer), &got));
    ASSERT_GT(got, 0u);
    total += got;
  }
  HINTERNET request = transfer.request;
  // The 50 ms sleep makes it likely that the main thread is already waiting inside the read when
  // the handle closes.
  std::thread closer([request] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    InternetCloseHandle(request);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
  const DWORD error = GetLastError();
  // Either error is accepted: the close may land during the wait, or before the read begins.
  EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE) << error;
  // The five-second bound shows the close ended the wait, rather than the read waiting on the
  // stalled server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  closer.join();
  // The handle is already closed; clearing the member keeps the destructor from closing it again.
  transfer.request = nullptr;
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  server.Release();
}

// libcurl is opened on first use rather than linked into the program.
TEST(InternetCurl, OpensOnFirstUseWithEveryFunction) {
  curl::Functions functions;
  std::string error;
  ASSERT_TRUE(curl::Open(curl::LibraryNames(), &functions, &error)) << error;
// RURAZ_CURL_FUNCTIONS expands the given macro once per (library, name) pair, so every listed
// function is checked to be non-null.
#define EXPECT_RESOLVED(library, name) EXPECT_NE(functions.name, nullptr) << #name;
  RURAZ_CURL_FUNCTIONS(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
  // The same libraries as this test program links: the same functions.
  EXPECT_EQ(functions.curl_easy_init, &::curl_easy_init);
  EXPECT_EQ(functions.X509_STORE_set_flags, &::X509_STORE_set_flags);
  // Two calls to Load give the same pointer, and it is not null.
  EXPECT_EQ(curl::Load(), curl::Load());
  ASSERT_NE(curl::Load(), nullptr);

  // kCurl and kSsl index LibraryNames; the suffix makes one library unfindable, so Open must fail,
  // name that library in the error and leave every function pointer null, even curl_easy_init when
  // only the SSL library is missing.
  for (int missing : {curl::kCurl, curl::kSsl}) {
    std::vector<std::string> names = curl::LibraryNames();
    names[static_cast<size_t>(missing)] += "-missing";
    curl::Functions untouched;
    EXPECT_FALSE(curl::Open(names, &untouched, &error));
    EXPECT_NE(error.find(names[static_cast<size_t>(missing)]), std::string::npos) << error;
    EXPECT_EQ(untouched.curl_easy_init, nullptr);
    EXPECT_EQ(untouched.SSL_CTX_get_cert_store, nullptr);
  }
}

}  // namespace
