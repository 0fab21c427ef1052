// The ASIO back end: a driver found through the registry, fed by the
// library's mixer from the driver's buffer-switch callback.
#include "Sound/AsioOutput.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Log.h"
#include "Sound/Mixer.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"
#include "Sound/Wasapi.h"
#include "Window/Window.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "platform/Files.h"
#include "platform/Registry.h"

using namespace platform;

// Indexed by the ASIO sample-type value, and empty entries have a null name, which MixerWrites
// rejects. Each entry gives container bits, valid bits, a float flag and a big-endian flag. For
// example, entry 27 (Int32LSB24) is a 32-bit little-endian container holding 24 valid bits.
const AsioSampleTypeInfo AsioSampleTypes[AsioSampleTypeCount] = {
    {u"ASIOSTInt16MSB", 16, 16, 0, 1},    {u"ASIOSTInt24MSB", 24, 24, 0, 1},
    {u"ASIOSTInt32MSB", 32, 32, 0, 1},    {u"ASIOSTFloat32MSB", 32, 32, 1, 1},
    {u"ASIOSTFloat64MSB", 64, 64, 1, 1},  {},
    {},                                   {},
    {u"ASIOSTInt32MSB16", 32, 16, 0, 1},  {u"ASIOSTInt32MSB18", 32, 18, 0, 1},
    {u"ASIOSTInt32MSB20", 32, 20, 0, 1},  {u"ASIOSTInt32MSB24", 32, 24, 0, 1},
    {},                                   {},
    {},                                   {},
    {u"ASIOSTInt16LSB", 16, 16, 0, 0},    {u"ASIOSTInt24LSB", 24, 24, 0, 0},
    {u"ASIOSTInt32LSB", 32, 32, 0, 0},    {u"ASIOSTFloat32LSB", 32, 32, 1, 0},
    {u"ASIOSTFloat64LSB", 64, 64, 1, 0},  {},
    {},                                   {},
    {u"ASIOSTInt32LSB16", 32, 16, 0, 0},  {u"ASIOSTInt32LSB18", 32, 18, 0, 0},
    {u"ASIOSTInt32LSB20", 32, 20, 0, 0},  {u"ASIOSTInt32LSB24", 32, 24, 0, 0},
    {},                                   {},
    {},                                   {},
    {u"ASIOSTDSDInt8LSB1", 8, 8, 0, 0},   {u"ASIOSTDSDInt8MSB1", 8, 8, 0, 1},
    {},                                   {},
    {},                                   {},
    {},                                   {},
};

namespace {

// Upper bound on listed drivers: EnumerateDrivers stops once the list holds this many.
constexpr int kMaxDrivers = 32;
// Sample-type values from here up include the two DSD entries (32 and 33), which the mixer never
// writes.
constexpr ASIOSampleType kFirstDsdType = 32;

// Serves as the driver's message callback and answers 0 to every selector.
int32_t AnswerNoMessage(int32_t /*selector*/, int32_t /*value*/, void* /*message*/, double* /*opt*/) { return 0; }

// What the mixer can write: little-endian integers of 16, 24 or 32 valid
// bits and 32-bit floats.
bool MixerWrites(ASIOSampleType type) {
  // Traced: 16 (Int16LSB) and 27 (Int32LSB24) pass. 25 (Int32LSB18) fails on its 18 valid bits, 20
  // (Float64LSB) on its 64-bit container, 0 (Int16MSB) on byte order and 5 on its null name.
  if (type < 0 || type >= AsioSampleTypeCount || type >= kFirstDsdType) return false;
  const AsioSampleTypeInfo& info = AsioSampleTypes[type];
  if (info.name == nullptr || info.isBigEndian != 0 || info.containerBits == 64) return false;
  return info.validBits == 16 || info.validBits == 24 || info.validBits == 32;
}

// Clears both the ASIO choice and the own-mixing flag that StartAsioOutput sets on entry, and -1
// reports the failure to the caller.
int Fail() {
  gSoundOutputState.useAsio = 0;
  gSoundOwnMixing = 0;
  return -1;
}

// A failure once the driver object exists.
int FailWithDriver(const char16_t* message) {
  // Also closes the log indentation that StartAsioOutput opens after its API check, so it fits
  // only failures after that point.
  SoundOutputState& state = gSoundOutputState;
  if (state.asioDriver != nullptr) state.asioDriver->Release();
  state.asioDriver = nullptr;
  state.outputStarted = 0;
  LogIndentOut();
  LogAddUtf16(message);
  return Fail();
}

// A registry text of at most `bytes` bytes, terminated; false when missing.
bool ReadText(HKEY key, const char16_t* name, char16_t* out, DWORD bytes) {
  // The buffer is zeroed and one unit is held back from the size given to the registry, so the
  // text always ends in a zero unit even when the value fills the buffer. For 256 bytes, at most
  // 254 bytes are read.
  DWORD size = bytes - sizeof(char16_t);
  DWORD type = 0;
  std::memset(out, 0, bytes);
  // Success is a zero return from the query; any other code, a too-small buffer included, gives
  // false.
  return RegQueryValueExCompat(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == 0;
}

bool IsExistingFile(const char16_t* path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileCompat(path, &found);
  // Both an invalid handle and a null handle count as not found.
  if (search == INVALID_HANDLE_VALUE || search == nullptr) return false;
  gApiTable.FindClose(search);
  // A matching directory does not count as a driver file.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The class key whose lower-cased name is the driver's class text.
bool FindClassKey(const char16_t* classText, char16_t* keyName) {
  HKEY classes = nullptr;
  if (RegOpenKeyCompat(HKEY_CLASSES_ROOT, u"clsid", &classes) != 0) return false;
  // Walks the subkeys by index until enumeration fails, which ends the search with false.
  for (DWORD i = 0;; ++i) {
    char16_t name[512] = {};
    if (RegEnumKeyCompat(classes, i, name, 512) != 0) return false;
    // Lower-cased in place so the comparison with the already lower-cased class text ignores case.
    CharLowerBuffCompat(name, static_cast<DWORD>(std::char_traits<char16_t>::length(name)));
    if (std::u16string_view(name) == std::u16string_view(classText)) {
      // Copies the whole 512-unit buffer (1024 bytes), so keyName must hold 512 units.
      std::memcpy(keyName, name, sizeof name);
      return true;
    }
  }
}

// One driver's key: false ends the enumeration.
bool ListDriver(HKEY asio, int index, const char16_t* keyName) {
  SoundOutputState& state = gSoundOutputState;
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバキー名は %s です", index, keyName);
  HKEY driverKey = nullptr;
  // Registry failures up to the file check return false and so end the enumeration. A missing DLL
  // or an unparsable class text returns true and skips only this driver.
  if (RegOpenKeyCompat(asio, keyName, &driverKey) != 0) return false;
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", index);
  char16_t classText[128];
  // 128 units, passed as 256 bytes; ReadText keeps the last unit as the terminator.
  if (!ReadText(driverKey, u"clsid", classText, 256)) return false;
  // Lower-cased to match FindClassKey, which compares against lower-cased key names.
  CharLowerBuffCompat(classText, static_cast<DWORD>(std::char_traits<char16_t>::length(classText)));
  LogFormatUtf16(u"ASIOドライバNo.%d のCLSIDは %s です", index, classText);
  char16_t classKeyName[512];
  if (!FindClassKey(classText, classKeyName)) return false;
  LogFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", index);
  HKEY classes = nullptr;
  HKEY classKey = nullptr;
  HKEY serverKey = nullptr;
  if (RegOpenKeyCompat(HKEY_CLASSES_ROOT, u"clsid", &classes) != 0 ||
      RegOpenKeyCompat(classes, classKeyName, &classKey) != 0) {
    return false;
  }
  LogFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", index);
  if (RegOpenKeyCompat(classKey, u"InprocServer32", &serverKey) != 0) return false;
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", index);
  char16_t path[256];
  // The empty value name reads the key's default value, which is logged and checked as the server
  // DLL path.
  if (!ReadText(serverKey, u"", path, 512)) return false;
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバのパスは %s です", index, path);
  if (!IsExistingFile(path)) {
    LogFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", index);
    return true;
  }
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", index);
  // The slot at the current count is filled in place but counted only at the end, so a skipped
  // driver's partial entry is overwritten by the next listed one.
  SoundOutputState::AsioDriverEntry& entry = state.asioDrivers[state.asioDriverCount];
  auto fromString = reinterpret_cast<HRESULT (*)(LPCWSTR, CLSID*)>(gApiTable.CLSIDFromString);
  if (FAILED(fromString(classText, &entry.classId))) return true;
  // Without a description value, the name falls back to the registry key name, zeroed first and
  // cut to 255 units.
  if (!ReadText(driverKey, u"description", entry.name, sizeof entry.name)) {
    std::memset(entry.name, 0, sizeof entry.name);
    std::char_traits<char16_t>::copy(entry.name, keyName,
                                     std::min<size_t>(std::char_traits<char16_t>::length(keyName), 255));
  }
  ++state.asioDriverCount;
  LogFormatUtf16(u"ASIOドライバNo.%d のドライバをリストに追加しました", index);
  return true;
}

void EnumerateDrivers() {
  SoundOutputState& state = gSoundOutputState;
  state.asioDriverCount = 0;
  HKEY asio = nullptr;
  if (RegOpenKeyCompat(HKEY_LOCAL_MACHINE, u"software\\asio", &asio) != 0) return;
  // i counts registry subkeys, skipped ones included, while the bound counts listed drivers.
  for (int i = 0; state.asioDriverCount < kMaxDrivers; ++i) {
    char16_t keyName[256] = {};
    if (RegEnumKeyCompat(asio, static_cast<DWORD>(i), keyName, 256) != 0) break;
    if (i == 0) LogFormatUtf16(u"ASIOドライバのレジストリ階層を取得しました");
    if (!ListDriver(asio, i, keyName)) break;
  }
}

// The output formats for the driver's sample type at the rate read back.
void SetAsioFormats(const AsioSampleTypeInfo& type, DWORD rate) {
  SoundOutputState& state = gSoundOutputState;
  OutputWaveFormat& format = state.outputWaveFormat;
  // Reset first so every field not set below is zero.
  format = OutputWaveFormat{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = static_cast<WORD>(type.containerBits);
  // Two channels of one container each: for a 32-bit container at 48000 Hz, nBlockAlign is 8 and
  // nAvgBytesPerSec is 384000.
  format.Format.nBlockAlign = static_cast<WORD>(2 * type.containerBits / 8);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  // 22 bytes of extension follow the base header in a WAVE_FORMAT_EXTENSIBLE block.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = static_cast<WORD>(type.validBits);
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = type.isFloat != 0 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  SetMixOutputFormat();
  // These fields are written after SetMixOutputFormat and under the mix list lock, so they stand
  // whatever that call set.
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  gMixOutputFormat.isBigEndian = type.isBigEndian;
  // ASIO's narrow samples sit at the bottom of their container.
  gMixOutputFormat.validBitsAtTop = 0;
}

}  // namespace

int StartAsioOutput() {
  SoundOutputState& state = gSoundOutputState;
  // Set on entry; every failure path goes through Fail, which clears it again together with
  // useAsio.
  gSoundOwnMixing = 1;
  LogAddUtf16(u"ASIO の初期化を行います\n");
  // The registry, file, case and CLSID calls below depend on these table entries, so a missing one
  // fails before the log indentation opens.
  if (gApiTable.RegOpenKeyW == nullptr || gApiTable.RegEnumKeyW == nullptr || gApiTable.RegQueryValueExW == nullptr ||
      gApiTable.FindFirstFileW == nullptr || gApiTable.CharLowerBuffW == nullptr ||
      gApiTable.CLSIDFromString == nullptr) {
    LogAddUtf16(u"ASIO の使用に必要な API が使用できませんでした\n");
    return Fail();
  }
  LogIndentIn();
  LogFormatUtf16(u"ASIOドライバの列挙を開始します");
  EnumerateDrivers();
  LogFormatUtf16(u"ASIOドライバの列挙が完了しました");
  if (state.asioDriverCount == 0) {
    LogIndentOut();
    LogAddUtf16(u"ASIOドライバがみつかりませんでした\n");
    return Fail();
  }

  // Out-of-range choices are pulled in: with 3 drivers, index 5 becomes 2 and -1 becomes 0.
  const int index = std::clamp(state.asioDriverIndex, 0, state.asioDriverCount - 1);
  LogFormatUtf16(u"ASIOドライバをロードします");
  const CLSID& classId = state.asioDrivers[index].classId;
  void* object = nullptr;
  // The class id is passed as both the class and the interface id.
  if (FAILED(CoCreateInstanceOnMainThread(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &object, 0)) ||
      object == nullptr) {
    LogIndentOut();
    LogAddUtf16(u"ASIOドライバのロードに失敗しました\n");
    return Fail();
  }
  state.asioDriver = static_cast<IASIO*>(object);
  IASIO* driver = state.asioDriver;
  LogFormatUtf16(u"ASIOドライバをロードに成功しました");
  LogFormatUtf16(u"ASIOを初期化します");
  // init returns 0 on failure.
  if (driver->init(GetMainWindowHwnd()) == 0) return FailWithDriver(u"ASIOの初期化に失敗しました\n");
  LogFormatUtf16(u"ASIOを初期化に成功しました");
  LogFormatUtf16(u"ASIOのバッファサイズを取得します");
  if (driver->getBufferSize(&state.asioMinimumSize, &state.asioMaximumSize, &state.asioPreferredSize,
                            &state.asioGranularity) != ASE_OK) {
    return FailWithDriver(u"ASIOの作成可能なバッファサイズの取得に失敗しました\n");
  }
  // A configured size is used only when settings were given and it is not negative, clamped into
  // the driver's range. The std::max keeps the upper bound from falling below the minimum, as
  // std::clamp requires. With a range of 64 to 2048, a request of 10000 gives 2048 and 32 gives
  // 64. Otherwise the preferred size is used; the granularity is only logged.
  state.asioBufferSizeInUse = state.asioSettingsGiven != 0 && state.asioBufferSize >= 0
                             ? std::clamp(state.asioBufferSize, state.asioMinimumSize,
                                          std::max(state.asioMinimumSize, state.asioMaximumSize))
                             : state.asioPreferredSize;
  LogFormatUtf16(u"ASIOのバッファサイズの取得に成功しました");
  LogFormatUtf16(u"\t最小バッファサイズ   : %d", state.asioMinimumSize);
  LogFormatUtf16(u"\t最大バッファサイズ   : %d", state.asioMaximumSize);
  LogFormatUtf16(u"\t優先バッファサイズ   : %d", state.asioPreferredSize);
  LogFormatUtf16(u"\tバッファサイズの粒度 : %d", state.asioGranularity);
  LogFormatUtf16(u"\t使用するバッファサイズ : %d", state.asioBufferSizeInUse);

  // Channel 0 and channel 1 are both outputs; createBuffers fills each one's two half buffers.
  for (int channel = 0; channel < 2; ++channel) {
    state.asioBuffers[channel] = ASIOBufferInfo{0, channel, {nullptr, nullptr}};
  }
  LogFormatUtf16(u"ASIOのチャンネル情報を取得します");
  ASIOChannelInfo info{};
  info.channel = 0;
  info.isInput = 0;
  // A sample type the mixer cannot write fails the start as a failed query would.
  if (driver->getChannelInfo(&info) != ASE_OK || !MixerWrites(info.type)) {
    return FailWithDriver(u"ASIOのチャンネル情報の取得に失敗しました\n");
  }
  const AsioSampleTypeInfo& type = AsioSampleTypes[info.type];
  LogFormatUtf16(u"ASIOのチャンネル情報の取得に成功しました");
  LogFormatUtf16(u"\tフォーマットタイプ : %s", type.name);

  // 44100 Hz unless settings were given.
  const int rate = state.asioSettingsGiven != 0 ? state.asioRate : 44100;
  LogFormatUtf16(u"ASIOのサンプルレートを %dHz に設定します", rate);
  // A refused rate is only logged; the rate read back below is the one the formats use.
  LogFormatUtf16(driver->setSampleRate(rate) != ASE_OK ? u"ASIOのサンプルレートの設定に失敗しました"
                                                       : u"ASIOのサンプルレートの設定に成功しました");
  LogFormatUtf16(u"ASIOのサンプルレートを取得します");
  double actualRate = 0;
  if (driver->getSampleRate(&actualRate) != ASE_OK) {
    return FailWithDriver(u"ASIOのサンプルレートの取得に失敗しました\n");
  }
  LogFormatUtf16(u"ASIOのサンプルレートの取得に成功しました");
  LogFormatUtf16(u"\tサンプルレート : %.3f", actualRate);
  // The range check keeps the double-to-DWORD conversion defined. A rate of 0 or below, or one
  // beyond DWORD, becomes 0, and a fractional rate is truncated (44100.5 becomes 44100).
  SetAsioFormats(type, actualRate > 0 && actualRate < 4294967296.0 ? static_cast<DWORD>(actualRate) : 0);

  LogFormatUtf16(u"ASIOのバッファを作成します");
  // Stored in the state, which outlives this function, and the time-info switch is left null.
  state.asioCallbacks = ASIOCallbacks{&OnAsioBufferSwitch, &OnAsioSampleRateChange, &AnswerNoMessage, nullptr};
  if (driver->createBuffers(state.asioBuffers, 2, state.asioBufferSizeInUse, &state.asioCallbacks) != ASE_OK) {
    return FailWithDriver(u"ASIOのバッファー作成に失敗しました\n");
  }
  LogFormatUtf16(u"ASIOのバッファの作成に成功しました");
  // A nonzero result is a failure, and the buffers already created are disposed before the driver
  // is released.
  if (InitMixBuffer(type.isFloat, state.asioBufferSizeInUse) != 0) {
    driver->disposeBuffers();
    return FailWithDriver(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  // Set before start; FailWithDriver clears it if start fails.
  state.outputStarted = 1;
  LogFormatUtf16(u"ASIOのサウンドの再生を開始します");
  if (driver->start() != ASE_OK) {
    driver->disposeBuffers();
    return FailWithDriver(u"ASIOのサウンドの再生の開始に失敗しました\n");
  }
  LogIndentOut();
  LogAddUtf16(u"ASIO の初期化に成功しました\n");
  return 0;
}

void OnAsioBufferSwitch(int32_t half, ASIOBool /*directProcess*/) {
  SoundOutputState& state = gSoundOutputState;
  // Any nonzero half selects the second buffer of each channel.
  const int index = half != 0 ? 1 : 0;
  // Bytes per sample come from the mix format's bits (32 bits gives 4), and the sample count is
  // the buffer size in use.
  MixPlayBuffers(state.asioBuffers[0].buffers[index], state.asioBuffers[1].buffers[index],
                 gMixOutputFormat.bitsPerSample / 8, static_cast<unsigned>(state.asioBufferSizeInUse));
  // Null after shut-down, when there is no driver left to tell.
  if (state.asioDriver != nullptr) state.asioDriver->outputReady();
}

void OnAsioSampleRateChange(double rate) {
  OutputWaveFormat& format = gSoundOutputState.outputWaveFormat;
  // Same range check and truncation as at start.
  const DWORD truncated = rate > 0 && rate < 4294967296.0 ? static_cast<DWORD>(rate) : 0;
  format.Format.nSamplesPerSec = truncated;
  // Block align does not change with the rate, so only the rate and byte rate are updated, then
  // mirrored into the mix format under its lock.
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * truncated;
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  gMixOutputFormat.samplesPerSec = truncated;
  gMixOutputFormat.avgBytesPerSec = format.Format.nAvgBytesPerSec;
}

int ShutdownAsioOutput() {
  SoundOutputState& state = gSoundOutputState;
  // Calls stop, then disposeBuffers, then Release. The pointer is nulled, so a second call finds
  // no driver, and the result is always 0.
  if (state.asioDriver != nullptr) {
    state.asioDriver->stop();
    state.asioDriver->disposeBuffers();
    state.asioDriver->Release();
  }
  state.asioDriver = nullptr;
  return 0;
}
