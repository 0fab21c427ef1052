// Random HTTP answers through the download worker's receive path: a loopback
// server sends the input's bytes as the whole answer (status line, headers,
// any length, chunked or not), the stand-in's calls take it in and the worker
// reads the status, the length and the body, then makes the answer text. The
// first byte picks the code page (bits 0 to 3, an index of the locale table)
// and whether to convert from it (bit 4). The body must never pass the length
// announced, nor 100,000,000 bytes (what an answer kept as text may hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "platform/net/Internet.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::mutex gAnswerLock;
std::string gAnswer;

loopback_http::Server& AnswerServer() {
  static loopback_http::Server* server = new loopback_http::Server([](const loopback_http::Request&) {
    loopback_http::Reply reply;
    std::lock_guard guard(gAnswerLock);
    reply.raw = gAnswer;
    return reply;
  });
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int locale = data[0] & 0x0F;
  const bool codePage = (data[0] & 0x10) != 0;
  {
    std::lock_guard guard(gAnswerLock);
    gAnswer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  loopback_http::Server& server = AnswerServer();

  HttpWorkerRun run;
  run.textVariable = 1;  // the answer is wanted as text: the body is held
  run.internet = platform::InternetOpenA("YORV RPG EDITOR", platform::INTERNET_OPEN_TYPE_DIRECT,
                                         nullptr, nullptr, 0);
  run.connection = platform::InternetConnectA(run.internet, "127.0.0.1",
                                              static_cast<platform::INTERNET_PORT>(server.Port()),
                                              nullptr, nullptr, platform::INTERNET_SERVICE_HTTP, 0, 0);
  run.request = platform::HttpOpenRequestA(run.connection, "GET", "/f.txt", nullptr, nullptr,
                                           nullptr, platform::INTERNET_FLAG_RELOAD, 0);
  if (platform::HttpSendRequestA(run.request, "Accept: */*\r\n\r\n", static_cast<platform::DWORD>(-1),
                                 nullptr, 0) &&
      ReceiveHttpHeaders(run)) {
    const int64_t announced = run.total == kUnknownHttpLength ? -1 : run.total.load();
    const bool whole = ReceiveHttpBody(run);
    const size_t limit = announced >= 0 ? static_cast<size_t>(announced)
                                        : static_cast<size_t>(kUnknownHttpLength);
    Check(run.receiveBuffer.Size() <= limit);
    Check(run.receiveBuffer.Bytes().size() == run.receiveBuffer.Size() + 1);
    Check(run.receiveBuffer.Text()[run.receiveBuffer.Size()] == '\0');
    if (whole) {
      const std::string answer =
          HttpAnswerText(run.receiveBuffer, codePage, LocaleTable[static_cast<size_t>(locale) % kLocaleCount]);
      Check(codePage || answer.size() <= run.receiveBuffer.Size());
    }
  }
  for (auto* handle : {&run.request, &run.connection, &run.internet}) {
    if (platform::HINTERNET taken = handle->exchange(nullptr)) platform::InternetCloseHandle(taken);
  }
  return 0;
}
