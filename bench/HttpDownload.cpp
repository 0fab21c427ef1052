// A 50 MB download from a loopback server: the download worker's path (the
// stand-in's HTTP calls over libcurl's multi interface, 4096-byte reads into
// the growing receive buffer, with progress) against libcurl's own easy
// transfer into memory. Both throughputs and their time ratio are printed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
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
#include "game/shell/SoundManager.h"
#include "platform/net/Internet.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

// 50 × 1024 × 1024 = 52,428,800 bytes; both benchmarks count a body of any other size as a
// failure.
constexpr size_t kSize = 50u * 1024 * 1024;

// One server, started on first use and shared by both benchmarks. It answers every request,
// whatever its path, with a generated body of kSize bytes.
loopback_http::Server& TheServer() {
  static loopback_http::Server server([](const loopback_http::Request&) {
    loopback_http::Reply reply;
    reply.generatedSize = kSize;
    return reply;
  });
  return server;
}

// Each iteration opens a new session, connection and request, so the setup cost is part of every
// timed download.
void BM_WorkerDownload(benchmark::State& state) {
  loopback_http::Server& server = TheServer();
  for (auto _ : state) {
    HttpWorkerRun run;
    run.textVariable = 1;  // into memory, as the peer does
    run.internet = platform::InternetOpenA("YORV RPG EDITOR", platform::INTERNET_OPEN_TYPE_DIRECT,
                                           nullptr, nullptr, 0);
    run.connection = platform::InternetConnectA(
        run.internet, "127.0.0.1", static_cast<platform::INTERNET_PORT>(server.Port()), nullptr,
        nullptr, platform::INTERNET_SERVICE_HTTP, 0, 0);
    run.request = platform::HttpOpenRequestA(run.connection, "GET", "/big.bin", nullptr, nullptr,
                                             nullptr, platform::INTERNET_FLAG_RELOAD, 0);
    // The && chain stops at the first step that fails, so headers are read only after a send that
    // succeeds, and the body only after headers that arrive.
    const bool done =
        platform::HttpSendRequestA(run.request, "Accept: */*\r\n\r\n",
                                   static_cast<platform::DWORD>(-1), nullptr, 0) &&
        ReceiveHttpHeaders(run) && ReceiveHttpBody(run);
    if (!done || run.receiveBuffer.Size() != kSize) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(run.receiveBuffer.Text());
    // Closes the request first, then the connection, then the session. Each field is swapped to
    // null and its old handle closed.
    for (auto* handle : {&run.request, &run.connection, &run.internet}) {
      platform::InternetCloseHandle(handle->exchange(nullptr));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
// UseRealTime, because the transfer mostly waits on the socket, which processor time would leave
// out. It also adds "/real_time" to the name that main looks up.
BENCHMARK(BM_WorkerDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl's write callback appends the size × count bytes. Returning that full count tells libcurl
// every byte was taken, while a smaller count would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* bytes = static_cast<std::vector<char>*>(user);
  bytes->insert(bytes->end(), data, data + size * count);
  return size * count;
}

void BM_CurlEasyDownload(benchmark::State& state) {
  loopback_http::Server& server = TheServer();
  const std::string url = server.Url("/big.bin");
  for (auto _ : state) {
    std::vector<char> bytes;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // An empty proxy turns off any proxy set in the environment, so the request goes straight to
    // the loopback server.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK || bytes.size() != kSize) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CurlEasyDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must come before any curl handle is made; curl_global_cleanup runs last, after the benchmarks.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_WorkerDownload/real_time", "BM_CurlEasyDownload/real_time"}) {
    const double ms = reporter.TimeOf(name);
    // The time is in milliseconds, so 50 MiB over a 250 ms download gives 50 / 0.25 = 200 MB/s.
    if (ms > 0) std::printf("%s: %.1f MB/s\n", name, kSize / (1024.0 * 1024.0) / (ms / 1000.0));
  }
  reporter.PrintRatio("worker download / curl easy transfer", "BM_WorkerDownload/real_time",
                      "BM_CurlEasyDownload/real_time");
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
