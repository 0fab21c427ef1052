#include "game/shell/HttpTransfer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Files.h"
#include "platform/Handles.h"
#include "platform/ReplacingWrite.h"
#include "platform/Threads.h"
#include "platform/Time.h"

namespace {

constexpr int kChunkSize = 4096;
constexpr int kUrlPartSize = 4096;
// Names tried for the temporary file: the path, then the path with 1, 2, ...
constexpr int kTemporaryFileAttempts = 100;
constexpr const char* kAgent = "YORV RPG EDITOR";
constexpr const char* kCopyFailedTitle =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";

bool IsPublisherGame() {
  const int number = gBasicInfo.GameNumber();
  return number >= kPublisherGameFirst && number < kPublisherGameEnd;
}

std::string CollapseSlashes(std::string text) { return ReplaceAll(std::move(text), "//", "/"); }

// The request-history waits: against the play time now minus 30 seconds,
// each listed earlier request at least that recent adds its wait.
int HistoryWait(const std::array<int32_t, 6>& history, int32_t playTime,
                const std::array<int, 4>& waits) {
  const int32_t since = playTime - 30;
  int total = 0;
  if (history[1] >= since) total += waits[0];
  if (history[2] >= since) total += waits[1];
  if (history[4] >= since) total += waits[2];
  if (history[5] >= since) total += waits[3];
  return total;
}

void CloseRunHandles(HttpWorkerRun& run) {
  for (std::atomic<platform::HINTERNET>* handle : {&run.request, &run.connection, &run.internet}) {
    if (platform::HINTERNET taken = handle->exchange(nullptr)) platform::InternetCloseHandle(taken);
  }
}

void DeleteFile(const std::string& path) {
  if (!path.empty()) platform::DeleteFileW(Utf8ToWide(path.c_str()));
}

// The file name from the URL, "" when the URL names none. The temporary file
// and a destination folder's file take this name, so where a file is written
// one that could place it outside the game folder counts as none; without a
// file the name only stands in the record.
std::string FileNameOfUrl(const std::string& url, bool noFile) {
  const std::string withoutQuery = url.substr(0, url.find('?'));
  const size_t slash = withoutQuery.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash + 1 == withoutQuery.size()) return "index.htm";
  std::string name = withoutQuery.substr(slash + 1);
  if (!noFile &&
      (name == "." || name == ".." || name.find_first_of("\\:") != std::string::npos)) {
    return {};
  }
  return name;
}

void Finish(HttpWorkerRun& run, int32_t status) { run.status = status; }

// The worker's waits end early when the job is aborted.
void WorkerWait(HttpWorkerRun& run, int milliseconds) {
  for (int left = milliseconds; left > 0 && !run.abort; left -= 10) {
    platform::Sleep(static_cast<platform::DWORD>(std::min(left, 10)));
  }
}

bool OpenTemporaryFile(HttpWorkerRun& run) {
  for (int attempt = 0; attempt < kTemporaryFileAttempts; ++attempt) {
    const std::string path =
        attempt == 0 ? run.temporaryPath : run.temporaryPath + std::to_string(attempt);
    // As for every temporary name: what is there goes (a link only itself)
    // and the file is made exclusively, so nothing is written through a link.
    platform::DeleteFileW(Utf8ToWide(path.c_str()));
    platform::HANDLE file = platform::CreateFileW(
        Utf8ToWide(path.c_str()), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_NEW,
        platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != platform::INVALID_HANDLE_VALUE) {
      run.temporaryPath = path;
      run.temporaryFile = file;
      return true;
    }
  }
  return false;
}

// A close that fails may have lost what the file still held.
void CloseTemporaryFile(HttpWorkerRun& run) {
  if (run.temporaryFile != nullptr && !platform::CloseHandle(run.temporaryFile)) run.writeFailed = true;
  run.temporaryFile = nullptr;
}

// Write errors are not reported, but they fail the transfer: a file cut short
// (a full disk) is never put in place or kept.
void WriteThrough(HttpWorkerRun& run, const char* bytes, size_t count) {
  for (size_t written = 0; written < count && !run.writeFailed;) {
    platform::DWORD wrote = 0;
    if (!platform::WriteFile(run.temporaryFile, bytes + written,
                             static_cast<platform::DWORD>(count - written), &wrote, nullptr) ||
        wrote == 0) {
      run.writeFailed = true;
    }
    written += wrote;
  }
}

void RememberLastError(HttpWorkerRun& run) {
  const platform::DWORD error = platform::GetLastError();
  run.lastError = error == 0 ? 0
                             : static_cast<platform::HRESULT>((error & 0xFFFF) | 0x80070000u);
}

// Steps up to the received body; false when the job has failed or was aborted.
bool Download(HttpWorkerRun& run) {
  platform::URL_COMPONENTSA parts{};
  std::vector<char> host(kUrlPartSize);
  std::vector<char> path(kUrlPartSize);
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = kUrlPartSize;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = kUrlPartSize;
  if (!platform::InternetCrackUrlA(run.url.c_str(), 0, 0, &parts)) return false;
  run.host = host.data();
  run.path = path.data();
  run.port = parts.nPort;
  platform::DWORD flags = platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_NO_CACHE_WRITE;
  if (parts.nScheme == platform::INTERNET_SCHEME_HTTPS) {
    flags |= platform::INTERNET_FLAG_SECURE | platform::INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
             platform::INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
  } else if (parts.nScheme != platform::INTERNET_SCHEME_HTTP) {
    return false;
  }

  run.body.clear();
  if (run.post) {
    run.verb = "POST";
    std::string contentType = "application/x-www-form-urlencoded";
    const size_t open = run.postText.find("<<CONTENT>>");
    const size_t close = open == std::string::npos
                             ? std::string::npos
                             : run.postText.find("<<CONTENT_END>>", open + 11);
    if (close != std::string::npos) {
      contentType = run.postText.substr(open + 11, close - open - 11);
      run.body = run.postText.substr(close + 15);
    } else {
      run.body = run.postText;
    }
    run.headers = "Content-Type: " + contentType;
  } else {
    run.verb = "GET";
    run.headers = "Accept: */*\r\n\r\n";
  }

  run.httpStatus = -1;
  run.httpStatusChanged = true;
  platform::DWORD access = platform::INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  if (run.proxy == "NO") {
    access = platform::INTERNET_OPEN_TYPE_DIRECT;
  } else if (!run.proxy.empty()) {
    access = platform::INTERNET_OPEN_TYPE_PROXY;
    proxy = run.proxyPort.empty() ? run.proxy : run.proxy + ":" + run.proxyPort;
  }
  run.internet = platform::InternetOpenA(kAgent, access, proxy.empty() ? nullptr : proxy.c_str(),
                                         nullptr, 0);
  if (run.internet == nullptr) {
    RememberLastError(run);
    return false;
  }
  // Stored before the check: an abort after it finds the handle and closes it.
  if (run.abort) return false;
  run.connection = platform::InternetConnectA(run.internet, run.host.c_str(), run.port, nullptr,
                                              nullptr, platform::INTERNET_SERVICE_HTTP, 0, 0);
  if (run.connection == nullptr) {
    RememberLastError(run);
    return false;
  }
  if (run.abort) return false;
  run.request = platform::HttpOpenRequestA(run.connection, run.verb.c_str(), run.path.c_str(),
                                           nullptr, nullptr, nullptr, flags, 0);
  if (run.request == nullptr) {
    RememberLastError(run);
    return false;
  }
  if (run.abort) return false;
  if (!platform::HttpSendRequestA(run.request, run.headers.c_str(),
                                  static_cast<platform::DWORD>(run.headers.size()),
                                  run.body.empty() ? nullptr : run.body.data(),
                                  static_cast<platform::DWORD>(run.body.size()))) {
    RememberLastError(run);
    return false;
  }

  if (!ReceiveHttpHeaders(run)) return false;
  run.status = 0;
  WorkerWait(run, 500);
  return ReceiveHttpBody(run);
}

}  // namespace

int64_t ReadContentLength(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool HttpReceiveBuffer::Begin(int64_t announced, bool keep) {
  limit_ = announced >= 0 ? announced : kUnknownHttpLength;
  keep_ = keep;
  size_ = 0;
  bytes_ = std::vector<char>(1, '\0');
  if (announced > kMaxHttpLength) return false;
  if (!keep) return true;
  if (announced > kMaxHttpBodyInMemory) return false;
  limit_ = std::min(limit_, kMaxHttpBodyInMemory);
  // Room for an announced length, but a server's word is not enough to take
  // more than a little memory ahead of the bytes themselves.
  constexpr int64_t kReservedAtMost = 16 << 20;
  try {
    if (announced > 0) bytes_.reserve(static_cast<size_t>(std::min(announced, kReservedAtMost)) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool HttpReceiveBuffer::Append(const char* bytes, size_t count) {
  if (count > static_cast<uint64_t>(limit_) - size_) return false;
  if (keep_) {
    // Grown ahead of the copy, never past the limit, so running out of
    // memory leaves the buffer as it was.
    const size_t needed = bytes_.size() + count;
    if (needed > bytes_.capacity()) {
      try {
        bytes_.reserve(std::min(std::max(needed, bytes_.capacity() * 2),
                                static_cast<size_t>(limit_) + 1));
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    bytes_.insert(bytes_.end() - 1, bytes, bytes + count);
  }
  size_ += count;
  return true;
}

std::string HttpAnswerText(const HttpReceiveBuffer& body, bool codePage, std::string_view locale) {
  if (codePage) return CodePageToUtf8(body.Text(), locale);
  return std::string(body.Text());
}

HttpTransfer::HttpTransfer() = default;

bool ReceiveHttpHeaders(HttpWorkerRun& run) {
  platform::DWORD code = 0;
  platform::DWORD size = sizeof(code);
  if (!platform::HttpQueryInfoA(run.request,
                                platform::HTTP_QUERY_STATUS_CODE | platform::HTTP_QUERY_FLAG_NUMBER,
                                &code, &size, nullptr)) {
    return false;
  }
  run.httpStatus = static_cast<int32_t>(code);
  run.httpStatusChanged = true;
  if (code != 200) return false;
  char lengthText[1024] = {};
  platform::DWORD lengthSize = sizeof(lengthText);
  int64_t announced = -1;
  if (platform::HttpQueryInfoA(run.request, platform::HTTP_QUERY_CONTENT_LENGTH, lengthText,
                               &lengthSize, nullptr)) {
    announced = ReadContentLength(lengthText);
  }
  run.total = announced < 0 ? kUnknownHttpLength
                            : static_cast<int32_t>(std::min<int64_t>(announced, INT32_MAX));
  // Only an answer wanted as text is held; a download goes to its file.
  return run.receiveBuffer.Begin(announced, run.textVariable > 0);
}

bool ReceiveHttpBody(HttpWorkerRun& run) {
  char chunk[kChunkSize];
  for (;;) {
    if (run.abort) return false;
    platform::DWORD count = 0;
    if (!platform::InternetReadFile(run.request, chunk, kChunkSize, &count)) {
      RememberLastError(run);
      return false;
    }
    if (count == 0) return true;
    CountReceivedBytes(run, count, GetTimeMs());
    if (run.abort) return false;
    if (!run.receiveBuffer.Append(chunk, count)) return false;
    if (!run.noFile && run.temporaryFile != nullptr) {
      WriteThrough(run, chunk, count);
      if (run.writeFailed) return false;
    }
  }
}

void CountReceivedBytes(HttpWorkerRun& run, size_t count, int32_t now) {
  const int32_t received = static_cast<int32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(run.received) + count, INT32_MAX));
  run.received = received;
  const int32_t elapsed = (now - run.startTime) / 1000;
  run.elapsed = elapsed;
  const int32_t speed = received / std::max(elapsed, 1);
  run.speed = speed;
  if (run.total != kUnknownHttpLength) {
    run.remaining = (run.total - received) / std::max(speed, 1);
  }
}

void RunHttpWorker(HttpWorkerRun& run) {
  // The abort flag starts clear with the run: clearing it here would lose an
  // abort that came before the thread got going.
  // Every folder of the local path, made by its full path and never past a
  // link out of the game folder.
  MakeFolderChain(run.localPath, run.programFolder);

  bool done = false;
  try {
    if (!run.noFile && !OpenTemporaryFile(run)) {
      run.errorTitle = LookupMessage(u"ネット接続エラー：一時ファイルが作成できませんでした");
      run.errorText = run.temporaryPath;
    } else {
      done = Download(run);
    }
    if (done && !run.localhost) {
      WorkerWait(run, 900);
      WorkerWait(run, HistoryWait(run.requestHistory, run.playTime, {100, 100, 300, 400}));
    }
    if (done && run.textVariable > 0) {
      run.answer = HttpAnswerText(run.receiveBuffer, run.codePage, run.locale);
    }
  } catch (const std::exception&) {
    // Out of memory here fails the transfer: nothing may leave the thread.
    done = false;
  }
  // The body is already in the file; an abort still keeps it from its place.
  if (done && !run.noFile && run.abort) done = false;
  CloseTemporaryFile(run);
  if (run.writeFailed) done = false;
  CloseRunHandles(run);

  if (!done) {
    // An abandoned worker clears up its own file: nobody else will.
    if (run.abort) DeleteFile(run.temporaryPath);
    Finish(run, -1);
    return;
  }
  if (run.destination.ends_with('/') || run.destination.ends_with('\\')) {
    run.destination += "/" + run.fileName;
  }
  if (run.noFile || (run.textVariable == -2 && run.keepTemporaryFile)) {
    Finish(run, 1);
    return;
  }
  // Put where the check at the start found the file, replacing it whole:
  // moved there on one disk, copied across disks.
  if (!platform::ReplaceFileByMove(run.target, run.temporaryPath)) {
    run.errorTitle = kCopyFailedTitle;
    run.errorText = run.destination;
    Finish(run, -1);
    return;
  }
  Finish(run, 1);
}

platform::DWORD HttpWorkerEntry(void* run) {
  std::unique_ptr<std::shared_ptr<HttpWorkerRun>> owned(
      static_cast<std::shared_ptr<HttpWorkerRun>*>(run));
  try {
    RunHttpWorker(**owned);
  } catch (...) {
    (*owned)->status = -1;
  }
  return 0;
}

bool StartHttpTransfer(std::string url, std::string localPath, bool noFile, int32_t textVariable,
                       int32_t* waitTicket, bool post, std::string postText, bool codePage) {
  HttpTransfer& job = gHttpTransfer;
  if (job.busy) return false;
  job.busy = 1;
  job.waitTicket = 0;
  if (waitTicket != nullptr) {
    job.lastWaitTicket = job.lastWaitTicket >= INT_MAX - 1
                             ? 1
                             : job.lastWaitTicket + 1;
    job.waitTicket = job.lastWaitTicket;
    *waitTicket = job.waitTicket;
  }
  job.noFile = noFile ? 1 : 0;
  job.url = std::move(url);
  job.post = post ? 1 : 0;
  job.postText = std::move(postText);
  job.codePage = codePage ? 1 : 0;
  job.temporaryPath.clear();

  for (const char* host : kPublisherSiteHosts) {
    if (job.url.find(host) != std::string::npos && !IsPublisherGame()) {
      FailHttpTransfer(LookupMessage(u"公式サイトのURLには接続できません"),
                       FormatText("URL : %s", job.url.c_str()), MakeProcessingPointText());
      return true;
    }
  }
  job.localhost = 0;
  for (const char* prefix : {"http://localhost:", "https://localhost:", "http://localhost/",
                             "https://localhost/"}) {
    if (job.url.starts_with(prefix)) job.localhost = 1;
  }
  job.fileName = FileNameOfUrl(job.url, job.noFile != 0);
  if (job.fileName.empty()) {
    FailHttpTransfer(LookupMessage(u"URLにファイル名が指定されていません"),
                     FormatText("URL : %s", job.url.c_str()), "");
    return true;
  }
  if (localPath.find(':') != std::string::npos || localPath.find("..") != std::string::npos) {
    if (TestPlayFlag != 0) {
      FailHttpTransfer(
          LookupMessage(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
          LookupMessage(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
          MakeProcessingPointText());
    } else {
      FailHttpTransfer("", "", "");
    }
    return true;
  }
  // One check of where the answer goes (the file, named by the URL in a
  // folder path; the folder alone when nothing is written), and its answer
  // is the path the worker copies to: a name that leads out of the game
  // folder is refused before anything is asked of the server.
  const bool inFolder = localPath.empty() || localPath.back() == '/' || localPath.back() == '\\';
  std::string target =
      ResolveGamePath(job.noFile || !inFolder ? localPath : localPath + job.fileName);
  if (target.empty()) {
    FailHttpTransfer(
        LookupMessage(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
        localPath, MakeProcessingPointText());
    return true;
  }
  job.localPath = localPath;
  job.localPathWork = std::move(localPath);
  job.textVariable = textVariable;
  job.received = job.total = job.speed = job.elapsed = job.remaining = 0;
  job.startTime = GetTimeMs();

  const int32_t playTime = gScreenState.valueA;
  if (!job.localhost) {
    std::copy_backward(job.requestHistory.begin(), job.requestHistory.end() - 1,
                       job.requestHistory.end());
    job.requestHistory[0] = playTime;
    const int wait = HistoryWait(job.requestHistory, playTime, {200, 200, 1000, 1000});
    if (wait > 0) WaitMilliseconds(wait);
  }

  // A worker abandoned by the last shut-down must have ended before the next.
  if (job.abandonedThread != nullptr) {
    platform::WaitForSingleObject(job.abandonedThread, platform::INFINITE);
    platform::CloseHandle(job.abandonedThread);
    job.abandonedThread = nullptr;
  }
  job.programFolder = GameFolder;
  job.destination = CollapseSlashes(job.programFolder + job.localPath);
  job.temporaryPath = job.noFile ? std::string() : job.programFolder + job.fileName + "_tmp";

  auto run = std::make_shared<HttpWorkerRun>();
  run->url = job.url;
  run->fileName = job.fileName;
  run->localPath = job.localPath;
  run->programFolder = job.programFolder;
  run->postText = job.postText;
  run->proxy = Proxy;
  run->proxyPort = ProxyPort;
  run->locale = CurrentLocale();
  run->post = job.post != 0;
  run->noFile = job.noFile != 0;
  run->codePage = job.codePage != 0;
  run->localhost = job.localhost != 0;
  run->keepTemporaryFile = IsPublisherGame();
  run->textVariable = job.textVariable;
  run->requestHistory = job.requestHistory;
  run->startTime = job.startTime;
  run->playTime = playTime;
  run->destination = job.destination;
  run->target = std::move(target);
  run->temporaryPath = job.temporaryPath;

  job.status = 0;
  job.errorTitle.clear();
  job.errorText.clear();
  job.errorLocation.clear();
  job.answer.clear();
  job.run = run;
  auto* handed = new std::shared_ptr<HttpWorkerRun>(run);
  job.thread = platform::CreateThread(nullptr, 0, &HttpWorkerEntry, handed, 0, &job.threadId);
  if (job.thread == nullptr) {
    delete handed;
    job.run.reset();
    FailHttpTransfer("", "", "");
  }
  return true;
}

void PollHttpTransfer() {
  HttpTransfer& job = gHttpTransfer;
  if (job.run != nullptr) {
    HttpWorkerRun& run = *job.run;
    run.playTime = gScreenState.valueA;
    job.received = run.received;
    job.total = run.total;
    job.speed = run.speed;
    job.elapsed = run.elapsed;
    job.remaining = run.remaining;
    job.status = run.status;
    if (run.httpStatusChanged.exchange(false)) gSystemState.value6 = run.httpStatus;
  }
  job.published = {job.received, job.total == kUnknownHttpLength ? -1 : job.total, job.speed,
                   job.elapsed, job.remaining, job.status};
  if (!job.busy || job.thread == nullptr) return;
  platform::GetExitCodeThread(job.thread, &job.exitCode);
  if (job.exitCode == platform::STILL_ACTIVE) return;

  // The worker has ended: everything it wrote is complete.
  std::shared_ptr<HttpWorkerRun> run = std::move(job.run);
  job.status = run->status;
  job.temporaryPath = run->temporaryPath;
  job.destination = run->destination;
  job.errorTitle = run->errorTitle;
  job.errorText = run->errorText;
  job.errorLocation = run->errorLocation;
  job.answer = std::move(run->answer);
  if (run->httpStatusChanged.exchange(false)) gSystemState.value6 = run->httpStatus;
  platform::CloseHandle(job.thread);
  job.thread = nullptr;
  if (job.status == 1 && job.textVariable > 0) {
    // Text codes read the game's state, which only the main thread may. A
    // server's codes may not make the answer more than a transfer may hold.
    std::optional<std::string> text =
        ExpandTextCodesWithin(kMaxHttpBodyInMemory, std::move(job.answer), job.eventId,
                              job.commonEventId, job.mapId, false, false, nullptr, nullptr, false);
    job.answer.clear();
    if (text) {
      gVariables.SetStringVariable(job.textVariable, nullptr, std::move(*text));
    } else {
      job.status = -1;
    }
  }
  if (job.status == 1) {
    job.busy = 0;
    job.waitTicket = 0;
  } else {
    FailHttpTransfer(job.errorTitle, job.errorText, job.errorLocation);
  }
}

bool HttpTransferHoldsWait(int32_t ticket) {
  const HttpTransfer& job = gHttpTransfer;
  return ticket != 0 && job.busy != 0 && job.waitTicket == ticket;
}

void DetachHttpTransferWait(int32_t ticket) {
  if (ticket != 0 && gHttpTransfer.waitTicket == ticket) gHttpTransfer.waitTicket = 0;
}

void FailHttpTransfer(std::string title, std::string text, std::string location) {
  HttpTransfer& job = gHttpTransfer;
  if (!title.empty() || !text.empty() || !location.empty()) {
    ShowErrorWindow(true, std::move(title), std::move(text), std::move(location));
  }
  if (job.run != nullptr) CloseRunHandles(*job.run);
  if (!job.noFile) DeleteFile(job.temporaryPath);
  job.received = job.total = job.status = -1;
  job.busy = 0;
  job.waitTicket = 0;
}

void ShutdownHttpTransfer() {
  HttpTransfer& job = gHttpTransfer;
  if (job.thread == nullptr) return;
  platform::DWORD code = 0;
  platform::GetExitCodeThread(job.thread, &code);
  if (code != platform::STILL_ACTIVE) return;
  HttpWorkerRun& run = *job.run;
  run.abort = true;
  // Closing the handles ends a read that waits on a silent server.
  CloseRunHandles(run);
  platform::Sleep(5);
  if (platform::WaitForSingleObject(job.thread, 300) == platform::WAIT_OBJECT_0) {
    platform::CloseHandle(job.thread);
    if (!job.noFile) DeleteFile(run.temporaryPath);
  } else {
    job.abandonedThread = job.thread;
  }
  job.thread = nullptr;
  job.run.reset();
  job.received = job.total = job.status = -1;
  job.busy = 0;
  job.waitTicket = 0;
  job.published.status = -1;
}

void MergeDownloadFolder() {
  // The data folder where the game-folder check finds it, and the download
  // folder in that very folder: what is merged and removed is what was
  // checked. A data folder outside the game folder is not ours to fill, and
  // a download folder that is a link is neither emptied nor removed (the
  // move and the removal refuse links).
  const std::string data = ResolveGamePath(GameFolder + DataFolder);
  if (data.empty()) return;
  const std::string download = data + "/_NetDownloadData";
  const platform::DWORD attributes = platform::GetFileAttributesW(Utf8ToWide(download.c_str()));
  if (attributes == platform::INVALID_FILE_ATTRIBUTES ||
      (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return;
  }
  MoveFolderTree(download.c_str(), data.c_str());
  platform::RemoveDirectoryW(Utf8ToWide(download.c_str()));
}
