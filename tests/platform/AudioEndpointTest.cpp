// The audio engine and the audio endpoint over it, on SDL's dummy driver: the
// sample conversion, the endpoint classes, shared and exclusive clients, the
// clock, the notifications and the test switches.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/Modules.h"
#include "platform/Threads.h"
#include "platform/audio/AudioClient.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/MMDevice.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ComMemory.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace platform;

using test_support::WaitFor;

// Long enough for any machine; the waits end on their condition.
constexpr DWORD kPatienceMs = 20000;

// Waits until the device has asked for this many more periods.
bool WaitForPeriods(UINT64 count) {
  // The count is read first, so only device requests made after this call are counted; the result
  // is whatever WaitFor returns.
  const UINT64 start = AudioEngineCallbackCount();
  return WaitFor([&] { return AudioEngineCallbackCount() >= start + count; });
}

// The block is channels × container / 8, e.g. 2 × 16 / 8 = 4 bytes, and the byte rate is 4 × 44100
// = 176400. The channel mask is always front left and right, whatever the channel count.
WAVEFORMATEXTENSIBLE Format(DWORD rate, WORD channels, WORD container, WORD valid, bool isFloat) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = container;
  format.Format.nBlockAlign = static_cast<WORD>(channels * container / 8);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = valid;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

// Each integer container is read as little-endian signed, except 8-bit which is unsigned: 0x80 is
// 0, 0xC0 is 0.5, 0x8000 is -1, 0xC00000 is -0.5 and 0xE0000000 is -0.25. Mono is copied to both
// sides, and a third channel (0x7FFF here) is dropped.
TEST(AudioEngineConversion, EveryContainerBecomesFloatStereo) {
  struct Case {
    const char* name;
    AudioEngineFormat format;
    std::vector<BYTE> bytes;
    std::vector<float> expected;
  };
  auto floatBytes = [](float a, float b) {
    std::vector<BYTE> bytes(8);
    std::memcpy(bytes.data(), &a, 4);
    std::memcpy(bytes.data() + 4, &b, 4);
    return bytes;
  };
  const Case cases[] = {
      {"8-bit mono", {44100, 1, 8, false}, {0x00, 0x80, 0xC0}, {-1.0f, -1.0f, 0.0f, 0.0f, 0.5f, 0.5f}},
      {"16-bit stereo", {44100, 2, 16, false}, {0x00, 0x80, 0x00, 0x40}, {-1.0f, 0.5f}},
      {"24-bit stereo", {44100, 2, 24, false}, {0x00, 0x00, 0x80, 0x00, 0x00, 0xC0}, {-1.0f, -0.5f}},
      {"32-bit stereo", {44100, 2, 32, false}, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}, {0.5f, -0.25f}},
      {"float stereo", {44100, 2, 32, true}, floatBytes(0.25f, -0.75f), {0.25f, -0.75f}},
      {"three channels keep the first two", {44100, 3, 16, false}, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F},
       {0.5f, -0.5f}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Output slots start at 9.0, so any slot the conversion does not write shows up as a mismatch.
    // The frame count is half the float count.
    std::vector<float> out(entry.expected.size(), 9.0f);
    ConvertAudioFramesToFloatStereo(entry.bytes.data(), entry.format, static_cast<UINT32>(out.size() / 2),
                                    out.data());
    EXPECT_EQ(out, entry.expected);
  }
}

class AudioEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ResetAudioEngineSwitches();
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object),
              S_OK);
    enumerator_ = static_cast<IMMDeviceEnumerator*>(object);
  }

  // Interfaces are released before the switches are reset. The engine is then expected to be shut
  // down, with no rate and no streams, so that no test inherits a running device.
  void TearDown() override {
    if (client_ != nullptr) client_->Release();
    if (device_ != nullptr) device_->Release();
    enumerator_->Release();
    ResetAudioEngineSwitches();
    EXPECT_EQ(AudioEngineRate(), 0u);
    EXPECT_EQ(AudioEngineStreamCount(), 0);
  }

  // Fills device_ and client_, which TearDown releases; if no default device is found, it returns
  // null before activation.
  IAudioClient* OpenClient() {
    EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_), S_OK);
    if (device_ == nullptr) return nullptr;
    void* object = nullptr;
    EXPECT_EQ(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object), S_OK);
    client_ = static_cast<IAudioClient*>(object);
    return client_;
  }

  // Requires OpenClient to have set client_. The caller owns the returned interface and must
  // release it.
  template <typename Interface>
  Interface* Service(const IID& iid) {
    void* object = nullptr;
    EXPECT_EQ(client_->GetService(iid, &object), S_OK);
    return static_cast<Interface*>(object);
  }

  IMMDeviceEnumerator* enumerator_ = nullptr;
  IMMDevice* device_ = nullptr;
  IAudioClient* client_ = nullptr;
};

TEST_F(AudioEndpoint, DefaultDeviceIsTheEnginesOutput) {
  // The out pointer is preset to a non-null value, to show that a failed lookup writes null into
  // it.
  IMMDevice* capture = reinterpret_cast<IMMDevice*>(1);
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eCapture, eConsole, &capture), E_NOTFOUND);
  EXPECT_EQ(capture, nullptr);
  ASSERT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_), S_OK);
  // Asking for the render endpoint is what starts the engine at its requested rate.
  EXPECT_EQ(AudioEngineRate(), kAudioEngineRequestedRate);

  LPWSTR id = nullptr;
  ASSERT_EQ(device_->GetId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), std::u16string(kAudioEndpointId));
  CoTaskMemFree(id);
  DWORD state = 0;
  ASSERT_EQ(device_->GetState(&state), S_OK);
  EXPECT_EQ(state, DEVICE_STATE_ACTIVE);

  IPropertyStore* store = nullptr;
  ASSERT_EQ(device_->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT value{};
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
  ASSERT_EQ(value.vt, VT_LPWSTR);
  EXPECT_GT(std::u16string(value.pwszVal).size(), 0u);
  // Clearing the property both resets the type and nulls the string pointer.
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(value.pwszVal, nullptr);
  store->Release();
}

TEST_F(AudioEndpoint, NoDeviceSwitchLeavesNoEndpoint) {
  SetAudioEngineNoDevice(true);
  IMMDevice* device = reinterpret_cast<IMMDevice*>(1);
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device), E_NOTFOUND);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(AudioEngineRate(), 0u);
}

TEST_F(AudioEndpoint, SharedClientTakesTheFloatMixFormatOnly) {
  ASSERT_NE(OpenClient(), nullptr);
  REFERENCE_TIME defaultPeriod = 0;
  REFERENCE_TIME minimumPeriod = 0;
  ASSERT_EQ(client_->GetDevicePeriod(&defaultPeriod, &minimumPeriod), S_OK);
  // Periods are in 100 ns units: 100000 is 10 ms and 30000 is 3 ms.
  EXPECT_EQ(defaultPeriod, 100000);
  EXPECT_EQ(minimumPeriod, 30000);

  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client_->GetMixFormat(&mix), S_OK);
  const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix);
  EXPECT_EQ(mix->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(mix->nChannels, 2);
  EXPECT_EQ(mix->nSamplesPerSec, AudioEngineRate());
  EXPECT_EQ(mix->nBlockAlign, 8);
  EXPECT_EQ(mix->wBitsPerSample, 32);
  EXPECT_EQ(mix->cbSize, 22);
  EXPECT_EQ(extensible->Samples.wValidBitsPerSample, 32);
  EXPECT_EQ(extensible->dwChannelMask, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
  EXPECT_TRUE(IsEqualGUID(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));

  // Shared mode takes only the float mix format, and exclusive mode refuses even that until
  // formats are allowed through the switch.
  const WAVEFORMATEXTENSIBLE integer = Format(44100, 2, 16, 16, false);
  EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, &integer.Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, mix, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
  UINT32 frames = 0;
  EXPECT_EQ(client_->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  // A buffer longer than ten device periods keeps the length asked.
  ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1500000, 0, mix, nullptr), S_OK);
  ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
  // 1500000 units is 150 ms, and 150 ms at 44100 Hz is 6615 frames.
  EXPECT_EQ(frames, 6615u);
  // A second Initialize on the same client is refused, even with the same arguments.
  EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1500000, 0, mix, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  CoTaskMemFree(mix);
}

TEST_F(AudioEndpoint, SharedRingIsConsumedAndCountedByTheClock) {
  ASSERT_NE(OpenClient(), nullptr);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client_->GetMixFormat(&mix), S_OK);
  ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), S_OK);
  const UINT32 rate = mix->nSamplesPerSec;
  CoTaskMemFree(mix);
  UINT32 frames = 0;
  ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
  // A 10 ms request gets ten device periods of 10 ms at the mix rate.
  EXPECT_EQ(frames, std::max<UINT32>(10 * (rate / 100), 2 * AudioEngineCallbackFrames()));

  auto* render = Service<IAudioRenderClient>(IID_IAudioRenderClient);
  auto* clock = Service<IAudioClock>(IID_IAudioClock);
  BYTE* data = nullptr;
  // Asking for more than the buffer is refused. A second GetBuffer before ReleaseBuffer is out of
  // order, and releasing more frames than were taken is an invalid size.
  EXPECT_EQ(render->GetBuffer(frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
  EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(render->ReleaseBuffer(frames + 1, 0), AUDCLNT_E_INVALID_SIZE);
  // Silent frames still count as queued: padding becomes the whole buffer.
  ASSERT_EQ(render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  UINT32 padding = 0;
  ASSERT_EQ(client_->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, frames);
  UINT64 frequency = 0;
  // Position is preset to 1 so the check sees the clock really write 0.
  UINT64 position = 1;
  ASSERT_EQ(clock->GetFrequency(&frequency), S_OK);
  EXPECT_EQ(frequency, AudioEngineRate());
  ASSERT_EQ(clock->GetPosition(&position, nullptr), S_OK);
  EXPECT_EQ(position, 0u);

  // Paused, the device asks and nothing is taken.
  SetAudioEnginePaused(true);
  ASSERT_EQ(client_->Start(), S_OK);
  EXPECT_EQ(client_->Start(), AUDCLNT_E_NOT_STOPPED);
  // While paused, the device keeps asking for periods, yet padding and position stay where they
  // were.
  ASSERT_TRUE(WaitForPeriods(3));
  client_->GetCurrentPadding(&padding);
  EXPECT_EQ(padding, frames);
  clock->GetPosition(&position, nullptr);
  EXPECT_EQ(position, 0u);

  SetAudioEnginePaused(false);
  // Once unpaused, the ring drains to empty, and the clock position equals exactly the frames
  // queued.
  ASSERT_TRUE(WaitFor([&] {
    client_->GetCurrentPadding(&padding);
    return padding == 0;
  }));
  ASSERT_EQ(clock->GetPosition(&position, nullptr), S_OK);
  EXPECT_EQ(position, frames);
  // The clock-failure switch makes GetPosition fail for as long as it is set.
  SetAudioEngineClockFailing(true);
  EXPECT_TRUE(FAILED(clock->GetPosition(&position, nullptr)));

  // Reset is refused while running. A second Stop returns S_FALSE, and stopping the client removes
  // its engine stream.
  EXPECT_EQ(client_->Reset(), AUDCLNT_E_NOT_STOPPED);
  ASSERT_EQ(client_->Stop(), S_OK);
  EXPECT_EQ(client_->Stop(), S_FALSE);
  EXPECT_EQ(AudioEngineStreamCount(), 0);
  render->Release();
  clock->Release();
}

TEST_F(AudioEndpoint, UnalignedSwitchRefusesOnceWithTheAlignedCount) {
  ASSERT_NE(OpenClient(), nullptr);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client_->GetMixFormat(&mix), S_OK);
  SetAudioEngineUnalignedOnce();
  // The switch refuses once, and after the refusal GetBufferSize already reports the aligned size
  // that a caller would retry with. The retry at the same duration then succeeds.
  EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr),
            AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED);
  UINT32 frames = 0;
  ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
  // 441 frames of 8 bytes, up to whole 128-byte blocks.
  EXPECT_EQ(frames, 448u);
  EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), S_OK);
  CoTaskMemFree(mix);
}

TEST_F(AudioEndpoint, ExclusiveClientIsSignalledForEachBuffer) {
  ASSERT_NE(OpenClient(), nullptr);
  const WAVEFORMATEXTENSIBLE wanted = Format(44100, 2, 16, 16, false);
  EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &wanted.Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  // The predicate admits any 16-bit container, so the 44100 Hz 16-bit stereo format becomes
  // acceptable.
  SetAudioEngineExclusiveFormats(
      [](const WAVEFORMATEXTENSIBLE& format) { return format.Format.wBitsPerSample == 16; });
  EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &wanted.Format, nullptr), S_OK);
  // With event callback in exclusive mode, the period must equal the buffer duration: 50000
  // against 100000 is refused.
  EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 50000,
                                &wanted.Format, nullptr),
            AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL);
  ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 100000,
                                &wanted.Format, nullptr),
            S_OK);
  // Start needs an event handle in event-callback mode. The event is auto-reset, so each wait
  // consumes one signal.
  EXPECT_EQ(client_->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(client_->SetEventHandle(event), S_OK);
  UINT32 frames = 0;
  ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
  // 10 ms at 44100 Hz is 441 frames, the whole buffer of each exclusive period.
  EXPECT_EQ(frames, 441u);

  auto* render = Service<IAudioRenderClient>(IID_IAudioRenderClient);
  BYTE* data = nullptr;
  ASSERT_EQ(client_->Start(), S_OK);
  // One buffer plays while the next is written.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(WaitForSingleObject(event, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
    // Each frame is 16-bit stereo, 4 bytes, so frames × 4 fills the buffer with silence.
    std::memset(data, 0, size_t(frames) * 4);
    ASSERT_EQ(render->ReleaseBuffer(frames, 0), S_OK);
  }
  client_->Stop();
  render->Release();
  CloseHandle(event);
}

// The shared-mode feed is woken by the device's progress: the event comes
// with every period taken, also once the ring has run dry.
TEST_F(AudioEndpoint, SharedEventClientIsSignalledForEveryPeriodTheDeviceTakes) {
  ASSERT_NE(OpenClient(), nullptr);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client_->GetMixFormat(&mix), S_OK);
  ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 0, mix, nullptr),
            S_OK);
  const UINT32 frameBytes = mix->nBlockAlign;
  CoTaskMemFree(mix);
  EXPECT_EQ(client_->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(client_->SetEventHandle(event), S_OK);
  auto* render = Service<IAudioRenderClient>(IID_IAudioRenderClient);
  // Three device periods are queued, and the loop waits for six events. The extra three can only
  // arrive if the event keeps firing after the ring is empty.
  const UINT32 queued = 3 * AudioEngineCallbackFrames();
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(queued, &data), S_OK);
  std::memset(data, 0, size_t(queued) * frameBytes);
  ASSERT_EQ(render->ReleaseBuffer(queued, 0), S_OK);
  ASSERT_EQ(client_->Start(), S_OK);
  UINT32 padding = queued;
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(WaitForSingleObject(event, kPatienceMs), WAIT_OBJECT_0) << round;
    ASSERT_EQ(client_->GetCurrentPadding(&padding), S_OK);
    EXPECT_LT(padding, queued);
  }
  // After six periods, all three queued periods have been taken.
  EXPECT_EQ(padding, 0u);
  client_->Stop();
  render->Release();
  CloseHandle(event);
}

class RecordingClient final : public ComObject<IMMNotificationClient> {
 public:
  RecordingClient() : ComObject(IID_IMMNotificationClient) {}
  HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  // Each change is recorded as numeric flow and role, e.g. eCapture with eCommunications reads
  // "1/2". Every notice must name the engine's one endpoint.
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
    changes.push_back(std::to_string(flow) + "/" + std::to_string(role));
    EXPECT_EQ(std::u16string(id), std::u16string(kAudioEndpointId));
    return S_OK;
  }
  HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

  std::vector<std::string> changes;
};

TEST_F(AudioEndpoint, DefaultDeviceChangesReachRegisteredClients) {
  // The test expects the notice before SDL_PushEvent returns, with no event pump run in between.
  // The client is released at the end.
  auto* client = new RecordingClient();
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(client), S_OK);
  SimulateDefaultAudioDeviceChange(eCapture, eCommunications);
  EXPECT_EQ(client->changes, std::vector<std::string>{"1/2"});

  // A new output device may take the default: every role hears of it.
  client->changes.clear();
  SDL_Event added{};
  added.type = SDL_AUDIODEVICEADDED;
  added.adevice.which = 7;
  added.adevice.iscapture = 0;
  ASSERT_EQ(SDL_PushEvent(&added), 1);
  // An added output device is reported as eRender for each of the three roles in order. An added
  // capture device is not reported.
  EXPECT_EQ(client->changes, (std::vector<std::string>{"0/0", "0/1", "0/2"}));
  client->changes.clear();
  added.adevice.iscapture = 1;
  SDL_PushEvent(&added);
  EXPECT_TRUE(client->changes.empty());

  ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(client), S_OK);
  // After unregistering, a simulated change reaches no one.
  SimulateDefaultAudioDeviceChange(eRender, eConsole);
  EXPECT_TRUE(client->changes.empty());
  client->Release();
  // The pushed device events are flushed so that they do not reach a later test's event handling.
  SDL_FlushEvent(SDL_AUDIODEVICEADDED);
}

TEST(DirectSoundModule, ListsTheOneSilentDevice) {
  HMODULE module = LoadLibraryA("DSound.DLL");
  ASSERT_NE(module, nullptr);
  auto enumerate = reinterpret_cast<decltype(&DirectSoundEnumerateW)>(GetProcAddress(module, "DirectSoundEnumerateW"));
  ASSERT_NE(enumerate, nullptr);
  std::vector<std::u16string> seen;
  // The one device is reported with a null GUID and an empty module name, and returning TRUE asks
  // for the next device.
  auto record = [](GUID* device, LPCWSTR description, LPCWSTR moduleName, LPVOID context) -> BOOL {
    EXPECT_EQ(device, nullptr);
    static_cast<std::vector<std::u16string>*>(context)->push_back(std::u16string(description) + u"|" + moduleName);
    return TRUE;
  };
  ASSERT_EQ(enumerate(record, &seen), DS_OK);
  EXPECT_EQ(seen, std::vector<std::u16string>{u"Primary Sound Driver|"});
  // A null callback is refused.
  EXPECT_EQ(enumerate(nullptr, nullptr), DSERR_INVALIDPARAM);
  FreeLibrary(module);
}

TEST(BuiltInComClasses, DirectSoundAndTheDeviceEnumeratorAreRegistered) {
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object), S_OK);
  static_cast<IDirectSound*>(object)->Release();
  // Any non-null outer object means aggregation, which the enumerator refuses while writing null
  // to the out pointer.
  IUnknown* outer = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, outer, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // A registered class asked for an interface it does not implement gives E_NOINTERFACE.
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IDirectSound, &object),
            E_NOINTERFACE);
}

}  // namespace
