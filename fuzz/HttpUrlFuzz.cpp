// A download's address, as an event gives it, split by the platform's URL
// cracking the way the download worker asks (host and path into buffers of
// its size) and with every part pointed into the text; the same bytes read as
// a Content-Length header's value. Parts always lie inside the text or their
// buffer, terminated, and a known scheme always has a port.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/shell/HttpTransfer.h"
#include "platform/net/Internet.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckInside(const char* part, platform::DWORD length, const std::string& text) {
  if (part == nullptr) return;
  Check(part >= text.data() && part + length <= text.data() + text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The worker's buffers are this size; the first byte may make them smaller.
  const size_t bufferSize = 1 + data[0] % 64 * 4;
  const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string terminated = url.c_str();

  platform::URL_COMPONENTSA parts{};
  std::vector<char> host(bufferSize, 'x');
  std::vector<char> path(bufferSize, 'x');
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = static_cast<platform::DWORD>(bufferSize);
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<platform::DWORD>(bufferSize);
  if (platform::InternetCrackUrlA(terminated.c_str(), 0, 0, &parts)) {
    Check(parts.dwHostNameLength < bufferSize && host[parts.dwHostNameLength] == '\0');
    Check(parts.dwUrlPathLength < bufferSize && path[parts.dwUrlPathLength] == '\0');
    Check(std::strlen(host.data()) <= parts.dwHostNameLength);
    // Only a scheme the platform knows brings a port of its own.
    Check(parts.nPort != 0 || parts.nScheme == platform::INTERNET_SCHEME_UNKNOWN);
  }

  platform::URL_COMPONENTSA pointers{};
  pointers.dwStructSize = sizeof(pointers);
  pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
  pointers.dwPasswordLength = pointers.dwUrlPathLength = 1;
  pointers.dwExtraInfoLength = (data[0] & 0x80) != 0 ? 1 : 0;
  if (platform::InternetCrackUrlA(url.data(), static_cast<platform::DWORD>(url.size()), 0, &pointers)) {
    CheckInside(pointers.lpszScheme, pointers.dwSchemeLength, url);
    CheckInside(pointers.lpszHostName, pointers.dwHostNameLength, url);
    CheckInside(pointers.lpszUserName, pointers.dwUserNameLength, url);
    CheckInside(pointers.lpszPassword, pointers.dwPasswordLength, url);
    CheckInside(pointers.lpszUrlPath, pointers.dwUrlPathLength, url);
    CheckInside(pointers.lpszExtraInfo, pointers.dwExtraInfoLength, url);
    Check(pointers.dwHostNameLength > 0);
  }
  Check(ReadContentLength(url) >= -1);
  return 0;
}
