// The download job: an event script fetches a URL into a file of the game
// folder, posts form data, or reads the answer into a string variable. One
// job at a time; a worker thread speaks HTTP and the frame polls it. The
// worker works on a run record of its own (inputs copied in, progress in
// atomics, results read only after it has ended), so an aborted worker that
// outlives its wait touches nothing of the job and frees what it owns.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/net/Internet.h"

// The publisher's own web site: a URL holding one of these names is refused
// unless the game's number lies in [kPublisherGameFirst, kPublisherGameEnd).
inline constexpr std::array<const char*, 3> kPublisherSiteHosts = {
    "yorv-home.invalid", "yorv-files.invalid", "yorv-board.invalid"};
constexpr int kPublisherGameFirst = 41150;
constexpr int kPublisherGameEnd = 41230;

// The total of a transfer whose server announced no length, and the most
// such a transfer may receive.
constexpr int32_t kUnknownHttpLength = 100000000;
// The most of a body one transfer holds in memory (an answer wanted as text),
// also after its text codes are expanded; a download into a file is written
// through as it arrives and holds none.
constexpr int64_t kMaxHttpBodyInMemory = kUnknownHttpLength;
// The longest body a server may announce: what the received counter (an
// int32) can count. A longer one is refused at the headers.
constexpr int64_t kMaxHttpLength = INT32_MAX;

// Decimal text of a Content-Length: its value, or -1 when it is negative,
// unreadable or out of range (then the length counts as absent).
int64_t ReadContentLength(std::string_view text);

// The received body, counted against its limit: the announced length, or
// kUnknownHttpLength without one. Only a body that is kept (an answer wanted
// as text) is held, and no more than kMaxHttpBodyInMemory of it; it grows
// with what arrives. A zero byte always follows the kept bytes, so the body
// reads as text.
class HttpReceiveBuffer {
 public:
  // announced: the length, or -1 for none. False when the announced length
  // passes kMaxHttpLength or, for a kept body, what may be held.
  bool Begin(int64_t announced, bool keep);
  // False when the bytes would pass the limit or cannot be held; nothing is
  // then added.
  bool Append(const char* bytes, size_t count);
  const std::vector<char>& Bytes() const { return bytes_; }
  // The bytes counted, kept or not.
  size_t Size() const { return size_; }
  const char* Text() const { return bytes_.data(); }

 private:
  std::vector<char> bytes_ = std::vector<char>(1, '\0');
  size_t size_ = 0;
  int64_t limit_ = kUnknownHttpLength;
  bool keep_ = true;
};

// The answer as UTF-8 text: the body up to its first zero byte, converted from
// the locale's code page when codePage is set.
std::string HttpAnswerText(const HttpReceiveBuffer& body, bool codePage, std::string_view locale);

// What one worker thread owns. The job keeps a reference while the worker
// runs and lets it go when the worker is abandoned.
struct HttpWorkerRun {
  // Copied in at the start; the worker only reads them.
  std::string url;
  std::string fileName;
  std::string localPath;      // as the caller passed it
  std::string programFolder;  // with a trailing "/"
  std::string postText;
  std::string proxy;
  std::string proxyPort;
  std::string locale;
  bool post = false;
  bool noFile = false;
  bool codePage = false;
  bool localhost = false;
  bool keepTemporaryFile = false;  // text variable -2 and a game of the publisher
  int32_t textVariable = 0;
  std::array<int32_t, 6> requestHistory{};
  int32_t startTime = 0;
  // The play time in seconds; the poll keeps it current.
  std::atomic<int32_t> playTime{0};
  std::atomic<bool> abort{false};

  // Progress, written by the worker.
  std::atomic<int32_t> status{0};
  std::atomic<int32_t> received{0};
  std::atomic<int32_t> total{0};
  std::atomic<int32_t> speed{0};
  std::atomic<int32_t> elapsed{0};
  std::atomic<int32_t> remaining{0};
  std::atomic<int32_t> httpStatus{0};
  std::atomic<bool> httpStatusChanged{false};

  // Platform handles; whoever takes one from here closes it.
  std::atomic<platform::HINTERNET> internet{nullptr};
  std::atomic<platform::HINTERNET> connection{nullptr};
  std::atomic<platform::HINTERNET> request{nullptr};

  // Where the game-folder check found the file the answer goes to: the path
  // it is copied to.
  std::string target;

  // The worker's own, read by the job only after the worker has ended.
  std::string destination;
  std::string temporaryPath;
  platform::HANDLE temporaryFile = nullptr;
  std::string body;
  std::string host;
  std::string path;
  platform::INTERNET_PORT port = 0;
  std::string verb;
  std::string headers;
  platform::HRESULT lastError = 0;
  HttpReceiveBuffer receiveBuffer;
  bool writeFailed = false;  // the temporary file took no more of the body
  std::string errorTitle;
  std::string errorText;
  std::string errorLocation;
  std::string answer;
};

class HttpTransfer {
 public:
  HttpTransfer();

  uint8_t busy = 0;
  uint8_t post = 0;
  std::string fileName;
  uint8_t noFile = 0;
  // -1 failed or aborted, 0 running, 1 done.
  int32_t status = -1;
  int32_t received = 0;
  int32_t total = 0;  // kUnknownHttpLength when the server sent no length
  int32_t speed = 0;  // bytes per second
  int32_t startTime = 0;
  int32_t elapsed = 0;
  int32_t remaining = 0;
  // A variable id that receives the answer when greater than 0.
  int32_t textVariable = 0;
  std::string destination;
  std::string url;
  std::string programFolder;
  std::string temporaryPath;
  std::string postText;
  // The ticket of the interpreter wait this job holds; 0 for none. The job
  // never writes into its waiter: the waiter asks HttpTransferHoldsWait, so a
  // waiter that was moved, copied or released meanwhile is never touched.
  int32_t waitTicket = 0;
  int32_t lastWaitTicket = 0;
  // Play-time seconds of this request and the five before it.
  std::array<int32_t, 6> requestHistory{-100, -100, -100, -100, -100, -100};
  uint8_t codePage = 0;
  uint8_t localhost = 0;
  // Of the calling interpreter, for the text codes of the answer.
  int32_t eventId = 0;
  int32_t commonEventId = 0;
  int32_t mapId = 0;
  // The worker's thread and what it works on.
  platform::HANDLE thread = nullptr;
  platform::DWORD threadId = 0;
  platform::DWORD exitCode = 0;
  std::shared_ptr<HttpWorkerRun> run;
  // A worker abandoned by the shut-down that had not ended; a new start
  // waits for it.
  platform::HANDLE abandonedThread = nullptr;
  std::string errorTitle;
  std::string errorText;
  std::string errorLocation;
  std::string answer;
  // What the system variables read.
  struct Published {
    int32_t received = 0;
    int32_t total = 0;  // -1 when no length was announced
    int32_t speed = 0;
    int32_t elapsed = 0;
    int32_t remaining = 0;
    int32_t status = -1;
  } published;
  std::string localPath;
  std::string localPathWork;
};

// False only while a job runs. Otherwise the request is handled: started,
// refused with a report, or dropped. waitTicket, when given, receives at once
// the ticket of a new wait that holds until this job ends; it is not kept.
bool StartHttpTransfer(std::string url, std::string localPath, bool noFile, int32_t textVariable,
                       int32_t* waitTicket, bool post, std::string postText, bool codePage);
// Whether a running job still holds the wait of the ticket (0 never is held).
bool HttpTransferHoldsWait(int32_t ticket);
// The job lets the wait of the ticket go (its waiter is gone); the transfer
// itself goes on.
void DetachHttpTransferWait(int32_t ticket);
// Every frame: publishes the progress and finishes an ended job.
void PollHttpTransfer();
// Aborts a running job and returns to idle.
void ShutdownHttpTransfer();
// Reports (when any text is not empty) and returns to idle.
void FailHttpTransfer(std::string title, std::string text, std::string location);
// Moves a leftover "_NetDownloadData" of the data folder into the data folder.
void MergeDownloadFolder();

// The worker's thread entry: runs the run record it is given and lets it go.
platform::DWORD HttpWorkerEntry(void* run);
void RunHttpWorker(HttpWorkerRun& run);
// The receive path of the worker on the sent request of the run: the status
// (false unless 200) and the length (false past kMaxHttpLength, or when an
// answer wanted as text announces more than may be held), then the body with
// its progress into the run's buffer and, when a file is written, through to
// the open temporary file as it arrives (false when a read or a write to the
// file fails, the body passes its limit or the run is aborted).
bool ReceiveHttpHeaders(HttpWorkerRun& run);
bool ReceiveHttpBody(HttpWorkerRun& run);
// The progress after a read of count bytes at the time now (GetTimeMs):
// received (held at INT32_MAX, never wrapping), elapsed, speed, remaining.
void CountReceivedBytes(HttpWorkerRun& run, size_t count, int32_t now);
