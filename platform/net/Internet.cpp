/*
 * Implements WinINet-style HTTP calls over libcurl's multi interface. InternetOpenA,
 * InternetConnectA and HttpOpenRequestA each make an InternetHandle tied to its parent by a
 * shared_ptr, and enter it in a process-wide table under a numeric id that the caller holds as its
 * HINTERNET. HttpSendRequestA sets up the easy handle and drives the transfer until the final
 * response's headers are in. InternetReadFile drives it further, taking body bytes from a pending
 * buffer that the write callback fills and pauses at a limit. InternetCloseHandle drops the id,
 * marks the handle closed and wakes any waiter, and the object goes away with its last shared_ptr.
 */
#include "platform/net/Internet.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Handles.h"
#include "platform/Time.h"
#include "platform/net/Curl.h"

namespace platform {
namespace {

// A paused transfer holds at most this much of the body before reads take it.
constexpr size_t kPendingLimit = 256 * 1024;
// Headers of one response kept for queries; a server that sends more is cut off.
constexpr size_t kHeaderLimit = 256 * 1024;

// Every curl call comes after a session was opened, which loaded the table.
const curl::Functions& Curl() { return *curl::Load(); }

// Find checks the kind, so an id of the wrong kind fails with ERROR_INTERNET_INCORRECT_HANDLE_TYPE
// instead of being used.
enum class Kind { kSession, kConnection, kRequest };

struct Header {
  std::string name;
  std::string value;
};

// One struct serves all three kinds. Only the fields under its own kind's heading, plus kind,
// closed and parent, are used.
struct InternetHandle {
  explicit InternetHandle(Kind k) : kind(k) {}
  // Runs when the last shared_ptr goes, which can be after InternetCloseHandle while another
  // thread's call still holds one. The easy handle is taken out of its multi before either is
  // cleaned up, and the header list, which curl points at, is freed after the easy handle.
  ~InternetHandle() {
    if (multi != nullptr && easy != nullptr) Curl().curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) Curl().curl_easy_cleanup(easy);
    if (multi != nullptr) Curl().curl_multi_cleanup(multi);
    if (headerList != nullptr) Curl().curl_slist_free_all(headerList);
  }

  // Walks up through the parents, so closing a session or connection also stops every request
  // under it. Drive and OnProgress see this on their next turn.
  bool Closed() const {
    for (const InternetHandle* h = this; h != nullptr; h = h->parent.get()) {
      if (h->closed.load()) return true;
    }
    return false;
  }

  const Kind kind;
  // Atomic because InternetCloseHandle sets it on one thread while Drive or OnProgress reads it on
  // another.
  std::atomic<bool> closed{false};
  // Keeps the connection, and through it the session, alive for as long as the child is, even
  // after the parent's own id was closed. HttpSendRequestA reads both through it.
  std::shared_ptr<InternetHandle> parent;

  // Session.
  std::string agent;
  // INTERNET_OPEN_TYPE_DIRECT and INTERNET_OPEN_TYPE_PROXY are acted on at send time. Any other
  // value leaves curl's proxy setting as curl has it.
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  // "http://host:port" of the given proxy; empty when the text named none.
  std::string proxyUrl;
  // Connection.
  std::string host;
  INTERNET_PORT port = 0;
  // Request.
  std::string verb;
  std::string path;
  DWORD flags = 0;
  // Each request has its own multi, so Drive runs and polls only this transfer, and
  // InternetCloseHandle can wake exactly this waiter.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  // Must outlive the transfer, since CURLOPT_POSTFIELDS keeps a pointer to the data rather than a
  // copy.
  std::string body;
  bool sent = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool paused = false;
  // The unread body is pending[pendingOffset..]. Reads move the offset forward, and OnBody
  // compacts the buffer.
  std::string pending;
  size_t pendingOffset = 0;
  // The response being received and the final one.
  int blockStatus = 0;
  std::vector<Header> blockHeaders;
  size_t headerBytes = 0;
  bool headersDone = false;
  std::vector<Header> headers;
  // Bytes that came or went, so a wait can tell a silent or a trickling server.
  uint64_t traffic = 0;
  curl_off_t uploaded = 0;
  // The span of the low-speed check: when it began and the traffic then.
  ULONGLONG spanStart = 0;
  uint64_t spanTraffic = 0;
};

using HandlePtr = std::shared_ptr<InternetHandle>;

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, HandlePtr> handles;
  // Steps by 4 from 0x1000, so no id is ever 0 and none looks like a null HINTERNET.
  uintptr_t next = 0x1000;  // never reused, so a stale value finds nothing
  // A PEM file path, empty for curl's default certificate store. Each send copies it under the
  // lock.
  std::string trustedCertificates;
};

HandleTable& Table() {
  // Never deleted, so the table is still there if a handle is used or closed while static objects
  // are being destroyed at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

// The caller gets back the id as an HINTERNET, and the table holds one shared_ptr until
// InternetCloseHandle.
HINTERNET Enter(HandlePtr handle) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  const uintptr_t id = table.next;
  table.next += 4;
  table.handles.emplace(id, std::move(handle));
  return reinterpret_cast<HINTERNET>(id);
}

// Returns a copy of the shared_ptr, so the handle lives through the whole call even if another
// thread closes its id meanwhile.
HandlePtr Find(HINTERNET handle, Kind kind) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto found = table.handles.find(reinterpret_cast<uintptr_t>(handle));
  if (found == table.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (found->second->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return found->second;
}


// Returns 0, so it serves both as a failed BOOL and as false in Drive.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Only the end drops CR and LF, since curl hands each header line over with its line ending.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The name must match in full, ignoring case. With repeated headers, the first one wins.
const Header* FindHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (header.name.size() == name.size() &&
        strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
      return &header;
    }
  }
  return nullptr;
}

// The status of a line "HTTP/x y ...", 0 when it has none.
int StatusOfLine(std::string_view line) {
  // The status is up to three digits after the first space. "HTTP/1.1 404 Not Found" gives 404,
  // "HTTP/2 200" gives 200, and "HTTP/1.1 OK" gives 0.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  size_t i = space + 1;
  for (int digits = 0; i < line.size() && digits < 3; ++i, ++digits) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// Every header line of every response, the interim and redirecting ones too;
// the block that ends with a final status becomes the answer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<InternetHandle*>(user);
  const size_t bytes = size * count;
  request->traffic += bytes;
  const std::string_view line = Trim(std::string_view(data, bytes));
  // A status line starts a new block, so the headers of an interim 100 or of a followed redirect
  // are dropped here.
  if (line.starts_with("HTTP/")) {
    request->blockStatus = StatusOfLine(line);
    request->blockHeaders.clear();
    request->headerBytes = 0;
  } else if (line.empty()) {
    // A blank line ends a block. A 100 is skipped for being under 200, and a 302 with a Location
    // is skipped because curl follows it. A 302 without a Location, or any 200, becomes the
    // answer, and only the first such block counts.
    const int status = request->blockStatus;
    const bool redirect =
        status >= 300 && status < 400 && FindHeader(request->blockHeaders, "Location") != nullptr;
    if (status >= 200 && !redirect && !request->headersDone) {
      request->headers = std::move(request->blockHeaders);
      request->headersDone = true;
    }
    request->blockHeaders.clear();
  } else if (request->headerBytes + bytes <= kHeaderLimit) {
    request->headerBytes += bytes;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request->blockHeaders.push_back(
          {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    }
  }
  // Returning anything other than `bytes` would make curl fail the transfer.
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<InternetHandle*>(user);
  const size_t bytes = size * count;
  // With 256 KiB unread, the transfer pauses. curl keeps this chunk and hands it over again after
  // InternetReadFile resumes the transfer. Because the check comes before the append, 255 KiB
  // unread plus a 128 KiB chunk can reach 383 KiB.
  if (request->pending.size() - request->pendingOffset >= kPendingLimit) {
    request->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // When everything has been read, the buffer restarts from empty. Otherwise it is compacted once
  // the consumed prefix reaches the limit: with 300 KiB read of 400 KiB, the erase leaves the 100
  // KiB still unread.
  if (request->pendingOffset == request->pending.size()) {
    request->pending.clear();
    request->pendingOffset = 0;
  } else if (request->pendingOffset >= kPendingLimit) {
    request->pending.erase(0, request->pendingOffset);
    request->pendingOffset = 0;
  }
  request->pending.append(data, bytes);
  request->traffic += bytes;
  // Body bytes mean the answer's headers are complete, whatever they were.
  if (!request->headersDone) {
    // Copied rather than moved, so the block itself is left as it is.
    request->headers = request->blockHeaders;
    request->headersDone = true;
  }
  return bytes;
}

// A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which ErrorOfCurl turns into
// ERROR_INTERNET_OPERATION_CANCELLED. This is how a close stops a transfer that is in progress.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* request = static_cast<InternetHandle*>(user);
  // Going from 0 to 65536 uploaded adds 65536 to traffic. A restart that drops back to 0 adds 1,
  // so that the quiet timer still counts the restart as movement.
  if (uploaded != request->uploaded) {
    // An upload started again (a redirect) still moves the traffic on.
    request->traffic += uploaded > request->uploaded
                            ? static_cast<uint64_t>(uploaded - request->uploaded)
                            : 1;
    request->uploaded = uploaded;
  }
  return request->Closed() ? 1 : 0;
}

// Certificates whose dates have passed or not begun are accepted.
CURLcode IgnoreCertificateDates(CURL*, void* context, void*) {
  // curl calls this with the SSL_CTX of each connection before the handshake.
  // X509_V_FLAG_NO_CHECK_TIME skips the certificate's validity period while keeping the rest of
  // the chain check.
  X509_STORE* store = Curl().SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  Curl().X509_STORE_set_flags(store, X509_V_FLAG_NO_CHECK_TIME);
  return CURLE_OK;
}

// Any code not listed becomes ERROR_INTERNET_CONNECTION_ABORTED.
DWORD ErrorOfCurl(CURLcode code) {
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// Starts a new low-speed span from now and from the traffic so far.
void BeginSpan(InternetHandle& request) {
  request.spanStart = GetTickCount64();
  request.spanTraffic = request.traffic;
}

// Whether a span of kInternetLowSpeedTime has passed with too few bytes; a
// span that had enough makes way for the next.
bool TooSlow(InternetHandle& request) {
  // Both values are in milliseconds, and the limit is in bytes a second. A 30000 ms span needs
  // kInternetLowSpeedLimit × 30 bytes, or the wait fails.
  const ULONGLONG span = GetTickCount64() - request.spanStart;
  if (span < kInternetLowSpeedTime) return false;
  if (request.traffic - request.spanTraffic < kInternetLowSpeedLimit * span / 1000) return true;
  BeginSpan(request);
  return false;
}

// Runs the transfer until ready() holds or it has ended. False when the
// handle was closed meanwhile, the multi interface failed, nothing moved for
// kInternetReceiveTimeout or too little over a span (TooSlow).
template <typename Ready>
bool Drive(InternetHandle& request, Ready ready) {
  // Two separate checks. quietSince restarts on any byte and catches a server that has gone
  // silent, while TooSlow catches one that trickles.
  uint64_t traffic = request.traffic;
  ULONGLONG quietSince = GetTickCount64();
  while (!ready() && !request.finished) {
    if (request.Closed()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (request.traffic != traffic) {
      traffic = request.traffic;
      quietSince = GetTickCount64();
    } else if (GetTickCount64() - quietSince >= kInternetReceiveTimeout) {
      return Fail(ERROR_INTERNET_TIMEOUT);
    }
    if (TooSlow(request)) return Fail(ERROR_INTERNET_TIMEOUT);
    int running = 0;
    // One step of the transfer; the message loop after it catches completion and its CURLcode.
    if (Curl().curl_multi_perform(request.multi, &running) != CURLM_OK) {
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
    int queued = 0;
    while (CURLMsg* message = Curl().curl_multi_info_read(request.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        request.finished = true;
        request.result = message->data.result;
      }
    }
    // Checked before the poll, so a transfer that has just finished does not wait out a poll.
    if (ready() || request.finished) break;
    // Waits at most 100 ms for socket activity, or for curl_multi_wakeup from InternetCloseHandle.
    // Timeouts and closes are therefore noticed within about that time.
    if (Curl().curl_multi_poll(request.multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
  }
  // A close that came during the last turn still fails the call, even if the data came in.
  if (request.Closed()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  return true;
}

// One component of InternetCrackUrlA into the caller's buffer or as a pointer.
bool PutPart(const char* text, size_t size, LPSTR* buffer, DWORD* length) {
  // A length of 0 means the caller does not want this part. With a null buffer, the part is
  // returned as a pointer into the URL, not terminated, together with its length.
  if (*length == 0) return true;
  if (*buffer == nullptr) {
    *buffer = const_cast<LPSTR>(text);
    *length = static_cast<DWORD>(size);
    return true;
  }
  // Too small a buffer gets the size needed, NUL included: a 4-character host needs 5. On success
  // the length excludes the NUL.
  if (size + 1 > *length) {
    *length = static_cast<DWORD>(size + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(*buffer, text, size);
  (*buffer)[size] = '\0';
  *length = static_cast<DWORD>(size);
  return true;
}

bool ParsePort(std::string_view text, INTERNET_PORT* port) {
  // Five digits at most, so the value cannot overflow before the range check. "8080" passes, while
  // "0", "65536", "+80" and "" fail.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<INTERNET_PORT>(value);
  return true;
}

// Only letters, digits, '-', '.' and '_' are allowed, which rules out the '/', '@' and ':' that
// would give the text another meaning.
bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Local networks name hosts with underscores as well.
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool IsBracketedV6(std::string_view host) {
  // "[::1]", at 5 characters, passes; "[::]" is the shortest. Dots are allowed for an IPv4 tail,
  // and anything else inside, such as a '%' zone, is refused.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

// A proxy is the host and port of an HTTP proxy, nothing more: a text with a
// scheme, a user or a path is refused, since curl reads such texts as other
// kinds of proxy, local sockets among them. Empty when refused.
std::string HttpProxyUrl(std::string_view text) {
  std::string_view host = text;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
  const size_t colon = text.rfind(':');
  const size_t bracket = text.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    if (!ParsePort(text.substr(colon + 1), &port)) return {};
    host = text.substr(0, colon);
  }
  if (!IsHostName(host) && !IsBracketedV6(host)) return {};
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD) {
  // Loading here first means that Curl(), which dereferences the table, is never reached with a
  // null table.
  if (curl::Load() == nullptr) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  auto session = std::make_shared<InternetHandle>(Kind::kSession);
  session->agent = agent != nullptr ? agent : "";
  session->accessType = accessType;
  // The proxy text is looked at only for INTERNET_OPEN_TYPE_PROXY, and is ignored for the other
  // access types.
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    if (proxy == nullptr || *proxy == '\0') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A refused text fails each send as a proxy that cannot be found.
    session->proxyUrl = HttpProxyUrl(proxy);
  }
  return Enter(std::move(session));
}

BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD, URL_COMPONENTSA* components) {
  if (url == nullptr || components == nullptr ||
      components->dwStructSize < sizeof(URL_COMPONENTSA)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A length of 0 means the URL ends at its NUL.
  const std::string_view text(url, length != 0 ? length : std::strlen(url));
  const size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  const std::string_view scheme = text.substr(0, schemeEnd);
  // An unknown scheme still splits into parts, and its port stays INTERNET_INVALID_PORT_NUMBER
  // unless the URL names one.
  INTERNET_SCHEME number = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER;
  if (scheme.size() == 4 && strncasecmp(scheme.data(), "http", 4) == 0) {
    number = INTERNET_SCHEME_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (scheme.size() == 5 && strncasecmp(scheme.data(), "https", 5) == 0) {
    number = INTERNET_SCHEME_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  } else if (scheme.size() == 3 && strncasecmp(scheme.data(), "ftp", 3) == 0) {
    number = INTERNET_SCHEME_FTP;
    port = 21;
  }
  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
  std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
  std::string_view user;
  std::string_view password;
  // The last '@' ends the user part, so "a@b@h" has user "a@b". The password begins after the
  // first ':' of that part.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    user = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      password = user.substr(colon + 1);
      user = user.substr(0, colon);
    }
  }
  std::string_view host = authority;
  std::string_view portText;
  // Brackets are dropped from the host: "[::1]:8080" gives host "::1" and port 8080, while
  // "[::1]x" is refused.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(ERROR_INTERNET_INVALID_URL);
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail(ERROR_INTERNET_INVALID_URL);
      portText = rest.substr(1);
    }
  } else {
    // The last colon, so that only the text after it is read as the port.
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      portText = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return Fail(ERROR_INTERNET_INVALID_URL);
  // "h:" leaves an empty port text and keeps the scheme's default port.
  if (!portText.empty() && !ParsePort(portText, &port)) return Fail(ERROR_INTERNET_INVALID_URL);
  // The fragment never goes to the server; the query goes with the path
  // unless the caller asked for it apart.
  const std::string_view rest = text.substr(authorityEnd);
  std::string_view path = rest.substr(0, rest.find('#'));
  std::string_view extra;
  if (components->dwExtraInfoLength != 0) {
    path = path.substr(0, path.find('?'));
    extra = rest.substr(path.size());
  }
  components->nScheme = number;
  components->nPort = port;
  if (!PutPart(scheme.data(), scheme.size(), &components->lpszScheme, &components->dwSchemeLength) ||
      !PutPart(host.data(), host.size(), &components->lpszHostName,
               &components->dwHostNameLength) ||
      !PutPart(user.data(), user.size(), &components->lpszUserName,
               &components->dwUserNameLength) ||
      !PutPart(password.data(), password.size(), &components->lpszPassword,
               &components->dwPasswordLength) ||
      !PutPart(path.data(), path.size(), &components->lpszUrlPath,
               &components->dwUrlPathLength) ||
      !PutPart(extra.data(), extra.size(), &components->lpszExtraInfo,
               &components->dwExtraInfoLength)) {
    return 0;
  }
  return 1;
}

HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR, LPCSTR,
                           DWORD service, DWORD, DWORD_PTR) {
  HandlePtr parent = Find(session, Kind::kSession);
  if (parent == nullptr) return nullptr;
  // Only HTTP is served. The port is kept as given, and an invalid port number is replaced at send
  // time by the scheme's default.
  if (service != INTERNET_SERVICE_HTTP || host == nullptr || *host == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<InternetHandle>(Kind::kConnection);
  connection->parent = std::move(parent);
  connection->host = host;
  connection->port = port;
  return Enter(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR,
                           LPCSTR*, DWORD flags, DWORD_PTR) {
  HandlePtr parent = Find(connection, Kind::kConnection);
  if (parent == nullptr) return nullptr;
  auto request = std::make_shared<InternetHandle>(Kind::kRequest);
  request->parent = std::move(parent);
  request->verb = verb != nullptr && *verb != '\0' ? verb : "GET";
  request->path = objectName != nullptr ? objectName : "";
  // "index" becomes "/index", and a null or empty name becomes "/".
  if (!request->path.starts_with('/')) request->path.insert(0, "/");
  request->flags = flags;
  // Made before the handle is published: a close from another thread wakes it.
  request->multi = Curl().curl_multi_init();
  request->easy = Curl().curl_easy_init();
  // On failure the shared_ptr's destructor frees whichever of the two was made.
  if (request->multi == nullptr || request->easy == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return Enter(std::move(request));
}

BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  HandlePtr request = Find(handle, Kind::kRequest);
  if (request == nullptr) return 0;
  // `sent` is set before anything else can fail, so one request handle is sent at most once,
  // whether or not that send succeeds.
  if (request->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  request->sent = true;
  const InternetHandle& connection = *request->parent;
  const InternetHandle& session = *connection.parent;
  const bool secure = (request->flags & INTERNET_FLAG_SECURE) != 0;
  std::string url = secure ? "https://" : "http://";
  const bool literalV6 = connection.host.find(':') != std::string::npos;
  url += literalV6 ? "[" + connection.host + "]" : connection.host;
  INTERNET_PORT port = connection.port;
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  url += ":" + std::to_string(port) + request->path;

  const curl::Functions& lib = Curl();
  CURL* easy = request->easy;
  lib.curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  lib.curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_USERAGENT, session.agent.c_str());
  lib.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // A redirect may not take the request to another scheme, nor out of TLS.
  if (lib.curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") !=
      CURLE_OK) {
    return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  }
  lib.curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
  lib.curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  if (session.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    // An empty proxy turns off every proxy, including any that curl would take from the
    // environment.
    lib.curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (session.accessType == INTERNET_OPEN_TYPE_PROXY) {
    // A proxy text that HttpProxyUrl refused fails here, as a name that cannot be resolved.
    if (session.proxyUrl.empty()) return Fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    lib.curl_easy_setopt(easy, CURLOPT_PROXY, session.proxyUrl.c_str());
    lib.curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  if (secure) {
    lib.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes curl check the certificate's name against the host, and 0 skips that check.
    lib.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST,
                     (request->flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID) != 0 ? 0L : 2L);
    if ((request->flags & INTERNET_FLAG_IGNORE_CERT_DATE_INVALID) != 0) {
      lib.curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &IgnoreCertificateDates);
    }
  }
  // Also for plain requests, which a redirect may take to https.
  std::string trusted;
  {
    std::lock_guard guard(Table().lock);
    trusted = Table().trustedCertificates;
  }
  // Only the named file is used: the certificate folder is cleared alongside it.
  if (!trusted.empty()) {
    lib.curl_easy_setopt(easy, CURLOPT_CAINFO, trusted.c_str());
    lib.curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  // The caller's headers, one per line; they replace curl's own of the same name.
  std::string_view text;
  if (headers != nullptr) {
    // A length of (DWORD)-1 means the text ends at its NUL.
    text = std::string_view(headers, headersLength == static_cast<DWORD>(-1)
                                         ? std::strlen(headers)
                                         : headersLength);
  }
  // Lines are split on LF, and Trim removes the CR: "A: 1\r\nB: 2\r\n" gives "A: 1" and "B: 2",
  // and blank lines are skipped.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line(Trim(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty()) request->headerList = lib.curl_slist_append(request->headerList, line.c_str());
  }
  if ((request->flags & INTERNET_FLAG_RELOAD) != 0) {
    request->headerList = lib.curl_slist_append(request->headerList, "Cache-Control: no-cache");
    request->headerList = lib.curl_slist_append(request->headerList, "Pragma: no-cache");
  }
  // An empty Expect header stops curl from sending "Expect: 100-continue", so a POST body goes out
  // without waiting for a 100 answer.
  request->headerList = lib.curl_slist_append(request->headerList, "Expect:");
  lib.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headerList);
  if (optional != nullptr && optionalLength > 0) {
    request->body.assign(static_cast<const char*>(optional), optionalLength);
  }
  if (request->verb == "GET") {
    lib.curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request->verb == "HEAD") {
    lib.curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // POST, or any other verb with a body, sends the body. A verb other than POST replaces the
    // method name, so PUT with a body goes out as a PUT carrying it.
    if (request->verb == "POST" || !request->body.empty()) {
      lib.curl_easy_setopt(easy, CURLOPT_POST, 1L);
      lib.curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.data());
      lib.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request->body.size()));
    }
    if (request->verb != "POST") lib.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
  }
  lib.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  // The raw pointer stays valid for as long as curl can call back, because the easy handle is
  // cleaned up in this object's destructor.
  lib.curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());
  lib.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  lib.curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
  // Progress calls must be turned on, or OnProgress, which is where a close aborts the transfer,
  // would never run.
  lib.curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  lib.curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  lib.curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request.get());
  if (lib.curl_multi_add_handle(request->multi, easy) != CURLM_OK) {
    return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  }
  BeginSpan(*request);
  // Returns as soon as the final headers are in; the body is left for InternetReadFile to pull.
  if (!Drive(*request, [&] { return request->headersDone; })) return 0;
  if (request->finished && request->result != CURLE_OK) return Fail(ErrorOfCurl(request->result));
  // A transfer that ended with no blank line after a final status takes whatever block it had as
  // the answer.
  if (!request->headersDone) {
    request->headers = std::move(request->blockHeaders);
    request->headersDone = true;
  }
  return 1;
}

BOOL HttpQueryInfoA(HINTERNET handle, DWORD infoLevel, LPVOID buffer, LPDWORD length, LPDWORD) {
  HandlePtr request = Find(handle, Kind::kRequest);
  if (request == nullptr) return 0;
  if (length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!request->headersDone) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  std::string value;
  // The low 16 bits choose the field, and the high bits are modifiers such as
  // HTTP_QUERY_FLAG_NUMBER.
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_STATUS_CODE: {
      long status = 0;
      // curl's code for the last response it received, which is the one after any redirects it
      // followed.
      Curl().curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
      value = std::to_string(status);
      break;
    }
    case HTTP_QUERY_CONTENT_LENGTH:
    case HTTP_QUERY_CONTENT_TYPE: {
      const Header* header = FindHeader(
          request->headers,
          (infoLevel & 0xFFFF) == HTTP_QUERY_CONTENT_LENGTH ? "Content-Length" : "Content-Type");
      if (header == nullptr) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      value = header->value;
      break;
    }
    default:
      return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  if ((infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0) {
    if (*length < sizeof(DWORD) || buffer == nullptr) {
      *length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD number = 0;
    // Reading stops at the first non-digit: "1234abc" gives 1234, and an empty value gives 0.
    for (char c : value) {
      if (c < '0' || c > '9') break;
      number = number * 10 + static_cast<DWORD>(c - '0');
    }
    std::memcpy(buffer, &number, sizeof(number));
    *length = sizeof(DWORD);
    return 1;
  }
  // "text/html" needs 10 bytes. On success the length reports 9, leaving out the NUL.
  if (buffer == nullptr || *length < value.size() + 1) {
    *length = static_cast<DWORD>(value.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *length = static_cast<DWORD>(value.size());
  return 1;
}

BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  if (bytesRead == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  HandlePtr request = Find(handle, Kind::kRequest);
  if (request == nullptr) return 0;
  if (!request->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (bytesToRead == 0) return 1;
  if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto waiting = [&] { return request->pending.size() - request->pendingOffset; };
  // A paused transfer is resumed only once every pending byte has been read, which keeps the
  // buffer near kPendingLimit.
  if (waiting() == 0 && request->paused) {
    request->paused = false;
    Curl().curl_easy_pause(request->easy, CURLPAUSE_CONT);
    // The server was held back by this reader, not slow of itself.
    BeginSpan(*request);
  }
  if (!Drive(*request, [&] { return waiting() > 0; })) return 0;
  const size_t count = std::min<size_t>(waiting(), bytesToRead);
  // Zero bytes here means the transfer has finished. That is an error if curl failed, and
  // otherwise TRUE with zero bytes read, which marks the end of the body.
  if (count == 0) {
    if (request->result != CURLE_OK) return Fail(ErrorOfCurl(request->result));
    return 1;
  }
  std::memcpy(buffer, request->pending.data() + request->pendingOffset, count);
  request->pendingOffset += count;
  *bytesRead = static_cast<DWORD>(count);
  return 1;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  HandlePtr closing;
  {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.handles.end()) return Fail(ERROR_INVALID_HANDLE);
    // The id leaves the table first, so later calls with it fail with ERROR_INVALID_HANDLE. Any
    // call already holding the handle keeps it alive until that call returns.
    closing = std::move(found->second);
    table.handles.erase(found);
  }
  closing->closed = true;
  // A call waiting on the transfer in another thread sees the close at once.
  if (closing->multi != nullptr) Curl().curl_multi_wakeup(closing->multi);
  return 1;
}

void SetInternetTrustedCertificates(const char* pemPath) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  // Applies to requests sent after this call, since each send copies the path when it starts.
  table.trustedCertificates = pemPath != nullptr ? pemPath : "";
}

}  // namespace platform
