// Random HTTP answers through the download worker's receive path: a loopback
// server sends the input's bytes as the whole answer (status line, headers,
// any length, chunked or not), the stand-in's calls take it in and the worker
// reads the status, the length and the body, then makes the answer text. The
// first byte picks the code page (bits 0 to 3, an index of the locale table)
// and whether to convert from it (bit 4). The body must never pass the length
// announced, nor 100,000,000 bytes (what an answer kept as text may hold).
// Bit 5 also downloads the same answer into a file of a scratch game folder
// the way a job does (the worker written through to "_tmp", then the end of
// the job), with bit 6 putting a file at the destination first: the job
// ends; done, the file holds the body taken as text and no "_tmp" is left;
// failed, the destination is as it was and no "_tmp" is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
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
#include "fuzz/FuzzScratch.h"
#include "platform/Handles.h"
#include "platform/TestClock.h"
#include "platform/Threads.h"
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

bool TemporaryFileLeft(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("f.txt_tmp")) return true;
  }
  return false;
}

platform::DWORD EndAtOnce(void*) { return 0; }

// The download of the answer into Data/f.txt of the scratch game folder: the
// worker runs on this thread (its waits on the frozen clock), and the job's
// poll then finds it ended and finishes or fails the job. body: the answer's
// body as taken for text, when that went through.
void DownloadIntoFile(const loopback_http::Server& server, bool existing,
                      const std::optional<std::string>& body) {
  namespace fs = std::filesystem;
  const fs::path folder = FuzzScratchFolder("http_reply");
  const fs::path destination = folder / "Data" / "f.txt";
  std::error_code ignored;
  fs::remove(destination, ignored);
  std::optional<std::string> before;
  if (existing) {
    fs::create_directories(destination.parent_path());
    std::ofstream(destination, std::ios::binary) << "kept";
    before = "kept";
  }

  auto run = std::make_shared<HttpWorkerRun>();
  run->url = server.Url("/f.txt", "http", "localhost");
  run->fileName = "f.txt";
  run->localPath = "Data/";
  run->programFolder = folder.string() + "/";
  run->proxy = "NO";
  run->localhost = true;
  run->destination = run->programFolder + run->localPath;
  run->target = destination.string();
  run->temporaryPath = run->programFolder + "f.txt_tmp";
  RunHttpWorker(*run);
  Check(run->status == 1 || run->status == -1);

  HttpTransfer& job = gHttpTransfer;
  job = HttpTransfer();
  job.busy = 1;
  job.run = run;
  job.thread = platform::CreateThread(nullptr, 0, &EndAtOnce, nullptr, 0, nullptr);
  Check(job.thread != nullptr);
  platform::WaitForSingleObject(job.thread, platform::INFINITE);
  PollHttpTransfer();
  Check(job.busy == 0 && job.thread == nullptr && job.status == run->status);

  Check(!TemporaryFileLeft(folder));
  const std::optional<std::string> after = ReadWholeFile(destination);
  // The same answer went through as text: its download does too.
  Check(!body.has_value() || job.status == 1);
  if (job.status == 1) {
    Check(after.has_value() && after->size() == static_cast<size_t>(run->received.load()));
    if (body.has_value()) Check(*after == *body);
  } else {
    Check(after == before);
  }
  job = HttpTransfer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int locale = data[0] & 0x0F;
  const bool codePage = (data[0] & 0x10) != 0;
  const bool toFile = (data[0] & 0x20) != 0;
  const bool existing = (data[0] & 0x40) != 0;
  // The worker's waits move the frozen clock on at once; a read never
  // stalls, as the server closes the connection after the answer.
  platform::TestClockSetSleepAdvances(true);
  {
    std::lock_guard guard(gAnswerLock);
    gAnswer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  loopback_http::Server& server = AnswerServer();

  std::optional<std::string> body;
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
      body.emplace(run.receiveBuffer.Text(), run.receiveBuffer.Size());
      const std::string answer =
          HttpAnswerText(run.receiveBuffer, codePage, LocaleTable[static_cast<size_t>(locale) % kLocaleCount]);
      Check(codePage || answer.size() <= run.receiveBuffer.Size());
    }
  }
  for (auto* handle : {&run.request, &run.connection, &run.internet}) {
    if (platform::HINTERNET taken = handle->exchange(nullptr)) platform::InternetCloseHandle(taken);
  }
  if (toFile) DownloadIntoFile(server, existing, body);
  return 0;
}
