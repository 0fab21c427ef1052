// Wave output as a stream of the audio engine on SDL's dummy driver: blocks
// come back done through the callback, on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/WaveOut.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace platform;
using test_support::WaitFor;

// Shared between the test thread and the callback thread. The mutex guards the two vectors and the
// thread id. done is atomic so that WaitFor can poll it without taking the lock.
struct Returned {
  std::mutex lock;
  std::vector<UINT> messages;
  std::vector<WAVEHDR*> headers;
  std::atomic<int> done{0};
  std::thread::id thread;
};

// instance is the Returned that was passed to waveOutOpen. Every message is logged together with
// the calling thread's id, and only WOM_DONE carries a header in parameter1.
void RecordCallback(HWAVEOUT /*device*/, UINT message, DWORD_PTR instance, DWORD_PTR parameter1,
                    DWORD_PTR /*parameter2*/) {
  auto* returned = reinterpret_cast<Returned*>(instance);
  std::lock_guard<std::mutex> hold(returned->lock);
  returned->messages.push_back(message);
  returned->thread = std::this_thread::get_id();
  if (message == WOM_DONE) {
    returned->headers.push_back(reinterpret_cast<WAVEHDR*>(parameter1));
    returned->done.fetch_add(1);
  }
}

class WaveOut : public ::testing::Test {
 protected:
  // An overwrite flag of 0 keeps any SDL_AUDIODRIVER already set in the environment. The engine
  // switches, such as the pause, are reset before and after each test so one test's setting cannot
  // carry into the next.
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ResetAudioEngineSwitches();
  }
  // A device the test left open is reset first, because close is refused while blocks are still
  // queued. Every test must end with no device open.
  void TearDown() override {
    if (device_ != nullptr) {
      waveOutReset(device_);
      EXPECT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(WaveOutOpenDeviceCount(), 0);
    ResetAudioEngineSwitches();
  }

  // CALLBACK_FUNCTION sends every message to RecordCallback, with returned_ as its instance.
  MMRESULT Open(const WAVEFORMATEX& format) {
    return waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&RecordCallback),
                       reinterpret_cast<DWORD_PTR>(&returned_), CALLBACK_FUNCTION);
  }

  WAVEHDR Header(std::vector<char>& bytes) {
    WAVEHDR header{};
    header.lpData = bytes.data();
    header.dwBufferLength = static_cast<DWORD>(bytes.size());
    return header;
  }

  // 16-bit stereo at 44100 Hz takes 2 × 2 = 4 bytes a frame, and 44100 × 4 = 176400 bytes a
  // second.
  const WAVEFORMATEX format_{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  HWAVEOUT device_ = nullptr;
  Returned returned_;
};

TEST_F(WaveOut, PlayedBlocksComeBackDoneInOrder) {
  ASSERT_EQ(Open(format_), MMSYSERR_NOERROR);
  // 441 frames of 4 bytes each is 10 ms of sound per block.
  std::vector<char> first(441 * 4, 1);
  std::vector<char> second(441 * 4, 2);
  WAVEHDR headers[2] = {Header(first), Header(second)};
  for (WAVEHDR& header : headers) {
    ASSERT_EQ(waveOutPrepareHeader(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
  }
  for (WAVEHDR& header : headers) ASSERT_EQ(waveOutWrite(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // A block cannot be written again while it is queued. The engine may already have finished it,
  // however, in which case WHDR_DONE is set, so either outcome passes.
  EXPECT_EQ(waveOutWrite(device_, &headers[0], sizeof(WAVEHDR)) == WAVERR_STILLPLAYING ||
                (headers[0].dwFlags & WHDR_DONE) != 0,
            true);
  // The blocks must come back in the order they were written, and on a thread other than the
  // test's.
  ASSERT_TRUE(WaitFor([this] { return returned_.done.load() == 2; }));
  {
    std::lock_guard<std::mutex> hold(returned_.lock);
    EXPECT_EQ(returned_.messages.front(), WOM_OPEN);
    EXPECT_EQ(returned_.headers, (std::vector<WAVEHDR*>{&headers[0], &headers[1]}));
    EXPECT_NE(returned_.thread, std::this_thread::get_id());
  }
  for (WAVEHDR& header : headers) {
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, WHDR_DONE);
  }
  // Cleared so that TearDown does not close the device a second time.
  ASSERT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
  device_ = nullptr;
  std::lock_guard<std::mutex> hold(returned_.lock);
  EXPECT_EQ(returned_.messages.back(), WOM_CLOSE);
}

TEST_F(WaveOut, ResetReturnsQueuedBlocksBeforeItEnds) {
  // Paused, the engine reads nothing: the blocks stay queued until the reset.
  SetAudioEnginePaused(true);
  ASSERT_EQ(Open(format_), MMSYSERR_NOERROR);
  // One second of sound: 44100 frames of 4 bytes each.
  std::vector<char> bytes(44100 * 4, 3);
  WAVEHDR header = Header(bytes);
  ASSERT_EQ(waveOutPrepareHeader(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  // While the block is queued, it can be neither written again nor unprepared, and the device
  // cannot close.
  EXPECT_EQ(waveOutWrite(device_, &header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device_), WAVERR_STILLPLAYING);
  // Reset returns the queued block marked done before it returns, so done is already 1 with no
  // wait.
  ASSERT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
  EXPECT_EQ(returned_.done.load(), 1);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, RefusesWhatItCannotPlay) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    MMRESULT expected;
  };
  // Each of these formats is refused and device_ stays null. A block size of 3 does not match 2
  // channels × 16 bits, which is 4 bytes.
  const Case cases[] = {
      {"float samples", {WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0}, WAVERR_BADFORMAT},
      {"six channels", {WAVE_FORMAT_PCM, 6, 44100, 529200, 12, 16, 0}, WAVERR_BADFORMAT},
      {"block size that does not fit", {WAVE_FORMAT_PCM, 2, 44100, 176400, 3, 16, 0}, WAVERR_BADFORMAT},
      {"no rate", {WAVE_FORMAT_PCM, 2, 0, 0, 4, 16, 0}, WAVERR_BADFORMAT},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(Open(entry.format), entry.expected);
    EXPECT_EQ(device_, nullptr);
  }
  // Device id 5 is refused. CALLBACK_FUNCTION with a null callback is an invalid flag.
  // WAVE_FORMAT_QUERY checks the format without needing a handle.
  EXPECT_EQ(waveOutOpen(&device_, 5, &format_, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&device_, WAVE_MAPPER, &format_, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &format_, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

  // Blocks that were not prepared, and devices that are not open.
  ASSERT_EQ(Open(format_), MMSYSERR_NOERROR);
  std::vector<char> bytes(16);
  WAVEHDR header = Header(bytes);
  EXPECT_EQ(waveOutWrite(device_, &header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  // A size smaller than WAVEHDR is an invalid parameter.
  EXPECT_EQ(waveOutPrepareHeader(device_, &header, 8), MMSYSERR_INVALPARAM);
  // The header's address is not an open device, so the handle check fails.
  EXPECT_EQ(waveOutWrite(reinterpret_cast<HWAVEOUT>(&header), &header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

}  // namespace
