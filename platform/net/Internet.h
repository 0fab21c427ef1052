// The platform's HTTP client calls over libcurl's multi interface. A session
// handle carries the agent and the proxy choice, a connection handle the host
// and port, a request handle one transfer. Sending a request runs it until the
// final response headers have arrived; reading pulls the body as it arrives
// (a paused transfer holds at most a small window of it, never the whole
// body). Redirects are followed to http and https only, and never from https
// to http. Closing a handle from another thread aborts its transfer at the next
// progress callback and wakes a waiting call; the handle is freed by its last
// user. Errors are read with GetLastError.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the environment's proxy
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;     // no proxy at all
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;      // the given "host:port"

constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;

constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// A call that waits on a request which receives nothing for this long (ms of
// the platform clock) fails with ERROR_INTERNET_TIMEOUT: a server that goes
// silent cannot hold a transfer forever.
constexpr DWORD kInternetReceiveTimeout = 60000;
// Nor can one that sends a byte now and then: a request whose bytes (either
// way) come to less than kInternetLowSpeedLimit a second over a span of
// kInternetLowSpeedTime ms fails the same way. The span begins again when the
// reader has held the server back.
constexpr DWORD kInternetLowSpeedLimit = 100;
constexpr DWORD kInternetLowSpeedTime = 60000;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
};

// Each part: a buffer with its size (the length then holds the characters
// copied), a null pointer with a non-zero length (the pointer is set into
// the URL), or a zero length (not wanted). A query goes with the path when
// the extra information is not wanted.
struct URL_COMPONENTSA {
  DWORD dwStructSize;
  LPSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPSTR lpszUserName;
  DWORD dwUserNameLength;
  LPSTR lpszPassword;
  DWORD dwPasswordLength;
  LPSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags);
// length 0 takes the text up to its terminator.
BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, URL_COMPONENTSA* components);
HINTERNET InternetConnectA(HINTERNET session, LPCSTR host, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// headersLength (DWORD)-1 takes the headers up to their terminator. Returns
// once the final response headers are in.
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// A header of the final response as text, or as a DWORD with
// HTTP_QUERY_FLAG_NUMBER. Too small a buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed in *length.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD length,
                    LPDWORD index);
// What has arrived, up to bytesToRead; waits only while nothing has. 0 bytes
// read with TRUE is the end of the body.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL InternetCloseHandle(HINTERNET handle);

// The certificate authorities HTTPS trusts, as a PEM file, in place of the
// system's; null goes back to the system's.
void SetInternetTrustedCertificates(const char* pemPath);

}  // namespace platform
