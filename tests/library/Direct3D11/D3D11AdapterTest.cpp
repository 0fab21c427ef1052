// Making the device: modules and their log lines, the factory's version, the
// adapter table, the adapter that shows the window, the device's failure
// path, the capabilities and the choice of every format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CharCode.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;

// Fixture for the device bring-up tests. Every test installs a DeviceProfile with Use() and then
// checks the module, factory, adapter and format state that the backend leaves in its globals and
// log.
class D3D11Adapter : public D3D11BackendTest {};

// Encodes each UTF-16 unit of a null-terminated string as one to three UTF-8 bytes, so that format
// names can be matched against the UTF-8 log. For example, 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6)=0xC3 followed by 0x80|(0xE9&0x3F)=0xA9.
std::string Utf8(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) {
    const char32_t c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Builds an adapter with 512 << 20 bytes of dedicated memory, which the adapter table logs as
// "VRAM:512MB". The rank is the ordering key used when factory 6 sorts the table: a rank of -1
// puts this adapter ahead of the profile's own adapter.
AdapterProfile Adapter(const char16_t* name, std::vector<OutputProfile> outputs, int rank = 0) {
  AdapterProfile adapter;
  adapter.description = name;
  adapter.dedicatedVideoMemory = SIZE_T{512} << 20;
  adapter.outputs = std::move(outputs);
  adapter.performanceRank = rank;
  return adapter;
}

// Builds an output with a refresh value of 60. The attached flag defaults to true, and detached
// outputs are passed over when the straddling case is decided.
OutputProfile Output(const char16_t* name, RECT desktop, bool attached = true) {
  return OutputProfile{name, desktop, attached, 60, nullptr};
}

// Two adapters side by side: A shows the left 640 x 480, B the right one.
DeviceProfile TwoAdapters() {
  // Starts from the two-output profile and swaps only its adapter list, so every other setting of
  // that profile still applies.
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.adapters = {Adapter(u"Adapter A", {Output(u"A1", {0, 0, 640, 480})}),
                      Adapter(u"Adapter B", {Output(u"B1", {640, 0, 1280, 480})})};
  return profile;
}

// Reads the description of the adapter that D3D11_CreateDevice left in D3D11Interfaces.adapter, so
// it only means something after a successful creation.
std::u16string ChosenDescription() {
  DXGI_ADAPTER_DESC desc{};
  DXGIAdapter_GetDesc(D3D11Interfaces.adapter, &desc);
  return desc.Description;
}

// The numeric argument of the DXGI load and free calls decides whether they log: 1 writes a line
// and 0 stays silent. That is why freeing dxgi.dll with 0 adds nothing to the log here.
TEST_F(D3D11Adapter, ModulesLoadAndFreeWithTheirLogLines) {
  EXPECT_EQ(D3D11_LoadLibrary(), 0);
  EXPECT_EQ(DXGI_LoadLibrary(1), 0);
  EXPECT_EQ(D3D11_FreeLibrary(), 0);
  EXPECT_EQ(DXGI_FreeLibrary(0), 0);
  EXPECT_EQ(D3D11_FreeLibrary(), 0);  // nothing left to free, nothing logged
  EXPECT_EQ(Logged(),
            "d3d11.dll の読み込み.... 成功\n"
            "dxgi.dll の読み込み.... 成功\n"
            "d3d11.dll の解放 1\n");
  // After the frees both load counts are back to 0, so every load above was matched by exactly one
  // release.
  EXPECT_EQ(GetModuleLoadCount("d3d11.dll"), 0);
  EXPECT_EQ(GetModuleLoadCount("dxgi.dll"), 0);

  // Without dxgi.dll the loaded d3d11.dll goes too.
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d11.dll"};
  Use(profile);
  ClearLoggedTexts();
  EXPECT_EQ(D3D11_LoadLibrary(), 0);
  // When dxgi.dll is missing, the call returns -1 and also unloads the d3d11.dll loaded just
  // before, as the next two checks show.
  EXPECT_EQ(DXGI_LoadLibrary(1), -1);
  EXPECT_EQ(D3D11Interfaces.d3d11Module, nullptr);
  EXPECT_EQ(GetModuleLoadCount("d3d11.dll"), 0);
  EXPECT_EQ(Logged(), "d3d11.dll の読み込み.... 成功\ndxgi.dll の読み込み.... 失敗\n");
  profile.modules = {};
  Use(profile);
  ClearLoggedTexts();
  // With no modules, the d3d11 failure is logged, but the silent DXGI load with argument 0 fails
  // without a line.
  EXPECT_EQ(D3D11_LoadLibrary(), -1);
  EXPECT_EQ(DXGI_LoadLibrary(0), -1);
  EXPECT_EQ(Logged(), "d3d11.dll の読み込み.... 失敗\n");
}

// One factory attempt. Version becomes the profile's factoryVersion, missing lists the entry
// points the module lacks, and the three flags say which newer factory pointers must be set
// afterwards.
struct FactoryCase {
  const char* name;
  int version;
  std::vector<std::string> missing;
  int result;
  bool factory1;
  bool factory2;
  bool factory6;
  const char* log;
};

TEST_F(D3D11Adapter, TheFactoryIsTheNewestTheModuleMakes) {
  // Creation tries CreateDXGIFactory2, then CreateDXGIFactory1, then CreateDXGIFactory, and probes
  // for factory 6 only once some factory exists. In the "factory 1" row, the Factory2 entry is
  // found but version 1 refuses to create it, so the code falls back. In the "none" row the probe
  // never runs and the result is -1.
  const FactoryCase cases[] = {
      {"factory 6", 6, {}, 0, true, true, true,
       "API CreateDXGIFactory2 のアドレスを取得します.... 成功\n"
       "IDXGIFactory2 を作成します.... 成功\n"
       "API CreateDXGIFactory6 のアドレスを取得します.... 成功\n"},
      {"factory 2", 2, {}, 0, true, true, false,
       "API CreateDXGIFactory2 のアドレスを取得します.... 成功\n"
       "IDXGIFactory2 を作成します.... 成功\n"
       "API CreateDXGIFactory6 のアドレスを取得します.... 失敗\n"},
      {"factory 1", 1, {}, 0, true, false, false,
       "API CreateDXGIFactory2 のアドレスを取得します.... 成功\n"
       "IDXGIFactory2 を作成します.... 失敗\n"
       "API CreateDXGIFactory1 のアドレスを取得します.... 成功\n"
       "IDXGIFactory1 を作成します.... 成功\n"
       "API CreateDXGIFactory6 のアドレスを取得します.... 失敗\n"},
      {"first factory", 0, {"CreateDXGIFactory2", "CreateDXGIFactory1"}, 0, false, false, false,
       "API CreateDXGIFactory2 のアドレスを取得します.... 失敗\n"
       "API CreateDXGIFactory1 のアドレスを取得します.... 失敗\n"
       "API CreateDXGIFactory のアドレスを取得します.... 成功\n"
       "IDXGIFactory を作成します.... 成功\n"
       "API CreateDXGIFactory6 のアドレスを取得します.... 失敗\n"},
      {"none", 6, {"CreateDXGIFactory2", "CreateDXGIFactory1", "CreateDXGIFactory"}, -1, false,
       false, false,
       "API CreateDXGIFactory2 のアドレスを取得します.... 失敗\n"
       "API CreateDXGIFactory1 のアドレスを取得します.... 失敗\n"
       "API CreateDXGIFactory のアドレスを取得します.... 失敗\n"},
  };
  for (const FactoryCase& c : cases) {
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.factoryVersion = c.version;
    profile.missingEntries = c.missing;
    Use(profile);
    // The library is loaded silently and the log is cleared, so only the factory lines are
    // compared below.
    ASSERT_EQ(DXGI_LoadLibrary(0), 0);
    ClearLoggedTexts();
    EXPECT_EQ(DXGIFactory_Create(1), c.result) << c.name;
    const D3D11InterfaceSet& set = D3D11Interfaces;
    EXPECT_EQ(set.factory != nullptr, c.result == 0) << c.name;
    EXPECT_EQ(set.factory1 != nullptr, c.factory1) << c.name;
    EXPECT_EQ(set.factory2 != nullptr, c.factory2) << c.name;
    EXPECT_EQ(set.factory6 != nullptr, c.factory6) << c.name;
    EXPECT_EQ(DXGI_HasFactory6(), c.factory6 ? 1 : 0) << c.name;
    EXPECT_EQ(Logged(), c.log) << c.name;
    // Releasing the factory and freeing dxgi.dll at the end of every case must leave no live
    // factory objects, so each row starts from a clean process state.
    DXGIFactory_Release();
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::Factory), 0) << c.name;
    DXGI_FreeLibrary(0);
  }
}

TEST_F(D3D11Adapter, TheAdapterTableIsBuiltOnceInThePreferredOrder) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // A third adapter with no outputs and rank -1. The count of 2 below is the profile's adapter
  // plus this one.
  profile.adapters.push_back(Adapter(u"Fast adapter", {}, -1));
  Use(profile);
  // Without a factory the table makes one of its own and drops it again.
  ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
  EXPECT_EQ(D3D11Interfaces.dxgiModule, nullptr);
  EXPECT_EQ(DXGI_HasFactory(), 0);
  EXPECT_EQ(D3D11Adapters.count, 2);
  EXPECT_EQ(std::u16string(D3D11Adapters.adapters[0].desc.Description), u"Fast adapter");
  EXPECT_EQ(D3D11Adapters.adapters[0].outputCount, 0);
  EXPECT_EQ(D3D11Adapters.adapters[1].outputCount, 2);
  EXPECT_EQ(D3D11Adapters.adapters[1].outputs[1].DesktopCoordinates.left, 640);
  // VRAM is logged in megabytes, and each output shows its desktop rectangle as (left,
  // top)-(right, bottom).
  EXPECT_TRUE(LoggedLine(
      "IDXGIAdapter を列挙\n"
      "\tAdapter No.0 Desc:Fast adapter  VRAM:512MB\n"
      "\tAdapter No.1 Desc:Test adapter  VRAM:256MB\n"
      "\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 640, 480 )\n"
      "\t\tOutput Device No.1 Name:\\\\.\\DISPLAY2 ( 640, 0 )-( 1280, 480 )\n"
      "dxgi.dll の解放 1\n"));
  // The temporary factory and adapters are all released, so no D3D object is alive.
  EXPECT_EQ(D3DLiveTotal(), 0);

  // Built once per process.
  ClearLoggedTexts();
  // A second call succeeds without enumerating again, which the empty log shows.
  EXPECT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
  EXPECT_EQ(Logged(), "");

  // Without factory 6 the adapters come in the platform's order.
  D3D11Adapters = D3D11AdapterTable{};
  // Version 2 gives no factory 6, so ranks are ignored and the profile's own adapter comes first.
  profile.factoryVersion = 2;
  Use(profile);
  ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
  EXPECT_EQ(std::u16string(D3D11Adapters.adapters[0].desc.Description), u"Test adapter");
}

// One placement of the window. The client rectangle is set, chosen is preset to previous before
// creation, and the test checks the adapter index picked afterwards.
struct AdapterChoiceCase {
  const char* name;
  RECT window;
  int previous;
  int chosen;
};

// Adapter A's output covers x 0 to 640 and B1 covers x 640 to 1280, both 480 high.
TEST_F(D3D11Adapter, TheDeviceSitsOnTheAdapterThatShowsTheWindow) {
  DeviceProfile profile = TwoAdapters();
  // B also lists, last and detached, an output over A's area.
  profile.adapters[1].outputs.push_back(Output(u"B2", {0, 0, 640, 480}, false));
  Use(profile);
  // Straddling is settled by overlap area. For {600,0,700,100}, A1 overlaps 40 x 100 = 4000 and B1
  // overlaps 60 x 100 = 6000, so B wins. For {560,0,660,100}, A gets 8000 against B's 2000, so A
  // wins even though the previous choice was B.
  const AdapterChoiceCase cases[] = {
      {"inside A", {10, 20, 74, 68}, 0, 0},
      {"inside B", {700, 20, 764, 68}, 0, 1},
      // A's area is held by both; the previous adapter keeps it.
      {"kept", {10, 20, 74, 68}, 1, 1},
      // Straddling: the larger overlap with each adapter's last attached output.
      {"straddling", {600, 0, 700, 100}, 0, 1},
      {"straddling left", {560, 0, 660, 100}, 1, 0},
      // On no output at all: the previous choice stays.
      {"off-screen", {-500, -500, -400, -400}, 1, 1},
      {"off-screen at first", {2000, 0, 2100, 100}, 0, 0},
  };
  // Device creation needs both modules, a factory and a built adapter table, in this order.
  ASSERT_EQ(D3D11_LoadLibrary(), 0);
  ASSERT_EQ(DXGI_LoadLibrary(0), 0);
  ASSERT_EQ(DXGIFactory_Create(0), 0);
  ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
  for (const AdapterChoiceCase& c : cases) {
    WindowSettings.clientRect = c.window;
    D3D11Adapters.chosen = c.previous;
    ASSERT_EQ(D3D11_CreateDevice(), 0) << c.name;
    EXPECT_EQ(D3D11Adapters.chosen, c.chosen) << c.name;
    EXPECT_EQ(ChosenDescription(), c.chosen == 0 ? u"Adapter A" : u"Adapter B") << c.name;
    // Each case releases the interfaces and makes the factory again, so the next
    // D3D11_CreateDevice call has one to work from.
    D3D11_ReleaseInterfaces();
    ASSERT_EQ(DXGIFactory_Create(0), 0);
  }
}

TEST_F(D3D11Adapter, TheDeviceLogsEachStepAndAsksForEveryNewerInterface) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // With adapter version 2, IDXGIAdapter1 and IDXGIAdapter2 are obtained, and the query for
  // IDXGIAdapter3 fails.
  profile.adapterVersion = 2;
  Use(profile);
  // Composition is set off here so the check further down can see that a windowed bring-up turns
  // it back on.
  WindowSettings.compositionOff = 1;
  ASSERT_EQ(BringUpDevice(), 0);
  const D3D11InterfaceSet& set = D3D11Interfaces;
  EXPECT_NE(set.adapter1, nullptr);
  EXPECT_NE(set.adapter2, nullptr);
  EXPECT_EQ(set.adapter3, nullptr);
  EXPECT_EQ(set.adapter4, nullptr);
  EXPECT_EQ(set.featureLevel, static_cast<int>(D3D_FEATURE_LEVEL_11_0));
  ASSERT_NE(set.dxgiDevice, nullptr);
  UINT latency = 0;
  set.dxgiDevice->GetMaximumFrameLatency(&latency);
  // The maximum frame latency is set to 1 on the IDXGIDevice1 interface, as the last log line
  // records.
  EXPECT_EQ(latency, 1u);
  EXPECT_TRUE(LoggedLine(
      "API D3D11CreateDevice のアドレスを取得します.... 成功\n"
      "IDXGIAdapter を取得します.... 成功\n"
      "IDXGIAdapter1 を取得します.... 成功\n"
      "IDXGIAdapter2 を取得します.... 成功\n"
      "IDXGIAdapter3 を取得します.... 失敗\n"
      "Direct3D 11 FeatureLevel 11_0 以上を対象とします\n"
      "ID3D11Device オブジェクトを取得します.... 成功\n"
      "IDXGIDevice1 を取得します.... 成功\n"
      "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n"));
  // Queries stop at the first failure, so IDXGIAdapter4 is never asked for once IDXGIAdapter3
  // fails.
  EXPECT_FALSE(LoggedLine("IDXGIAdapter4"));
  // Windowed, desktop composition is switched on.
  EXPECT_EQ(WindowSettings.compositionOff, 0);

  D3D11_ReleaseInterfaces();
  // Second run: every adapter interface is available and the level is 11_1, but no IDXGIDevice1
  // exists.
  profile.adapterVersion = 4;
  profile.featureLevel = D3D_FEATURE_LEVEL_11_1;
  profile.dxgiDevice1 = false;
  Use(profile);
  ClearLoggedTexts();
  ASSERT_EQ(DXGIFactory_Create(0), 0);
  // Creation still succeeds without IDXGIDevice1. It only leaves dxgiDevice null and skips the
  // latency call.
  ASSERT_EQ(D3D11_CreateDevice(), 0);
  EXPECT_NE(set.adapter4, nullptr);
  EXPECT_EQ(set.featureLevel, static_cast<int>(D3D_FEATURE_LEVEL_11_1));
  EXPECT_EQ(set.dxgiDevice, nullptr);
  EXPECT_TRUE(LoggedLine("IDXGIDevice1 を取得します.... 失敗\n"));
  EXPECT_FALSE(LoggedLine("SetMaximunFrameLatency"));
}

TEST_F(D3D11Adapter, AFailedDeviceLeavesNothingBehind) {
  // Below feature level 11_0, and a device creation that fails outright.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    // Attempt 0 offers only level 10_1, below the 11_0 minimum. Attempt 1 has a fault entry that
    // makes D3D11CreateDevice return E_FAIL.
    if (attempt == 0) {
      profile.featureLevel = D3D_FEATURE_LEVEL_10_1;
    } else {
      profile.faults = {DeviceFault{"D3D11CreateDevice", 1, E_FAIL}};
    }
    Use(profile);
    ClearLoggedTexts();
    EXPECT_EQ(BringUpDevice(), -1) << attempt;
    const D3D11InterfaceSet& set = D3D11Interfaces;
    // Either way, the device, context and every adapter pointer are left null, and no adapter
    // object stays alive.
    EXPECT_EQ(set.device, nullptr);
    EXPECT_EQ(set.context, nullptr);
    EXPECT_EQ(set.adapter, nullptr);
    EXPECT_EQ(set.adapter4, nullptr);
    EXPECT_TRUE(LoggedLine("ID3D11Device オブジェクトを取得します.... 失敗\n")) << attempt;
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::Adapter), 0);
    // The backend is torn down between attempts so the second one starts unloaded.
    d3d11_test::ReleaseBackend();
  }
  // An adapter index the platform no longer has.
  Use(d3d_test::TwoOutputProfile());
  ASSERT_EQ(D3D11_LoadLibrary(), 0);
  ASSERT_EQ(DXGI_LoadLibrary(0), 0);
  ASSERT_EQ(DXGIFactory_Create(0), 0);
  // Marking the table as built with count 0 stops it from enumerating again, so chosen index 3
  // names no adapter and fetching it fails.
  D3D11Adapters.enumerated = 1;
  D3D11Adapters.count = 0;
  D3D11Adapters.chosen = 3;
  ClearLoggedTexts();
  EXPECT_EQ(D3D11_CreateDevice(), -1);
  EXPECT_TRUE(LoggedLine("IDXGIAdapter を取得します.... 失敗\n"));
  // Without d3d11.dll nothing is tried.
  d3d11_test::ReleaseBackend();
  ClearLoggedTexts();
  EXPECT_EQ(D3D11_CreateDevice(), -1);
  EXPECT_EQ(Logged(), "");
}

TEST_F(D3D11Adapter, SetUpRecordsCapabilitiesAndTheDeviceName) {
  // SetUpDevice runs the whole bring-up and fills GraphicsCaps from the device at level 11_0.
  ASSERT_EQ(SetUpDevice(), 0);
  const GraphicsDeviceCaps& caps = GraphicsCaps;
  EXPECT_EQ(caps.maxTextureWidth, 16384);
  EXPECT_EQ(caps.maxTextureHeight, 16384);
  EXPECT_EQ(caps.maxTextureSize, 16384);
  EXPECT_EQ(caps.renderTargetCount, 8);
  // 0x7FFFFFFF is 2147483647 primitives, while vertex indices are limited to 65535.
  EXPECT_EQ(caps.maxPrimitiveCount, 0x7FFFFFFF);
  EXPECT_EQ(caps.maxVertexIndex, 65535);
  EXPECT_EQ(caps.separateAlphaBlend, 1);
  EXPECT_EQ(caps.nativeSubtractBlend, 1);
  EXPECT_EQ(caps.powerOfTwoTextures, 0);
  EXPECT_EQ(caps.squareTexturesOnly, 0);
  EXPECT_EQ(caps.nonPowerOfTwoConditional, 1);
  EXPECT_EQ(caps.vertexColorArgb, 1);
  EXPECT_EQ(caps.floatCoordConvention, 1);
  EXPECT_EQ(std::u16string(caps.deviceName), u"Test adapter");
  // Set-up marks the settings as changed and registers the main window as output slot 0.
  EXPECT_EQ(D3D11State.settingsChanged, 1);
  EXPECT_EQ(D3D11OutputWindows.mainIndex, 0);
  EXPECT_EQ(D3D11OutputWindows.slots[0].window, Main());
  EXPECT_TRUE(LoggedLine(
      "Graphics Device:Test adapter\n画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n"));
  EXPECT_TRUE(LoggedLine(
      "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です\n"
      "使用する機能レベル:D3D_FEATURE_LEVEL_11_0\n"
      "同時にレンダリングできるバッファの数:8\n"
      "最大テクスチャサイズ　幅:16384 高さ:16384\n"));

  // Without a window to present into the set-up fails.
  d3d11_test::ReleaseBackend();
  // With no main window there is nothing to present into, so set-up fails with -1.
  WindowSettings.mainWindow = nullptr;
  EXPECT_EQ(SetUpDevice(), -1);
}

TEST_F(D3D11Adapter, FullScreenSetUpTakesTheDisplayRectangle) {
  // FakeDisplay takes a position and a size: the second display starts at x 640 and is 800 wide,
  // so its right edge is 640 + 800 = 1440.
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 640, 480),
                                  graphics_test::FakeDisplay(640, 0, 800, 600)});
  WindowSettings.windowed = 0;
  GraphicsScreen.fullScreenMode = GraphicsScreen.requestedFullScreenMode = 1;
  // Selecting display 1 makes full-screen set-up copy that display's rectangle into monitorRect.
  GraphicsScreen.displayChosen = 1;
  GraphicsScreen.chosenDisplay = 1;
  ASSERT_EQ(SetUpDevice(), 0);
  const RECT& rect = GraphicsScreen.monitorRect;
  EXPECT_EQ(rect.left, 640);
  EXPECT_EQ(rect.right, 1440);
  EXPECT_EQ(rect.bottom, 600);
}

// --- Formats ---

struct KindExpectation {
  // Index into D3D11Formats.kinds.
  int kind;
  // Format expected there, where 0 means the kind has no usable format.
  DXGI_FORMAT format;
};

class D3D11FormatChoice : public D3D11Adapter {
 protected:
  // Installs the profile, makes a device directly without the adapter path, clears the log and
  // runs format selection. The log then holds only format lines.
  void Choose(const DeviceProfile& profile) {
    Use(profile);
    D3D11Interfaces.device = MakeDevice(&D3D11Interfaces.context);
    ASSERT_NE(D3D11Interfaces.device, nullptr);
    ClearLoggedTexts();
    Graphics_D3D11_ChooseFormats();
  }
};

TEST_F(D3D11FormatChoice, EveryKindTakesTheFirstUsableCandidate) {
  // A 16-bit screen depth decides the last drawable kind, which is checked again at 32 bits at the
  // end.
  GraphicsScreen.colorDepth = 16;
  Choose(d3d_test::TwoOutputProfile());
  const DXGI_FORMAT rgba = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Unusable compressed kinds (DXT2, DXT4, BC7) fall back to R8G8B8A8 while being logged as
  // unusable. Kinds 19 to 23 stay 0 and get no log line at all.
  const DXGI_FORMAT expected[D3D11ImageFormatKinds] = {
      rgba, rgba, rgba, rgba, rgba, rgba,
      DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM, rgba,
      DXGI_FORMAT_B5G5R5A1_UNORM, rgba, DXGI_FORMAT_BC1_UNORM, rgba, DXGI_FORMAT_BC2_UNORM, rgba,
      DXGI_FORMAT_BC3_UNORM, rgba, rgba,  // no BC7 on this card
      0, 0, 0, 0, 0,
      DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM,
      DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R8G8_UNORM,
      DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
      DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, rgba,
      DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM,
      DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R8G8_UNORM,
      DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
      DXGI_FORMAT_B5G6R5_UNORM,  // kind 35's on a 16-bit screen
      DXGI_FORMAT_R8_UNORM,
  };
  for (int kind = 0; kind < D3D11ImageFormatKinds; ++kind) {
    EXPECT_EQ(D3D11Formats.kinds[kind], expected[kind]) << kind;
  }
  EXPECT_EQ(D3D11Formats.screen, rgba);
  // depth[1] is the 24-bit triple and depth[2] the 32-bit one: a typeless texture, a view used for
  // sampling it, and a depth-stencil view.
  EXPECT_EQ(D3D11Formats.depth[1].texture, DXGI_FORMAT_R24G8_TYPELESS);
  EXPECT_EQ(D3D11Formats.depth[1].view, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
  EXPECT_EQ(D3D11Formats.depth[1].depthView, DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(D3D11Formats.depth[2].texture, DXGI_FORMAT_R32_TYPELESS);
  EXPECT_EQ(D3D11Formats.depth[2].view, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(D3D11Formats.depth[2].depthView, DXGI_FORMAT_D32_FLOAT);
  // The log is compared exactly, so both the order of the kinds and the wording of every line are
  // fixed.
  EXPECT_EQ(Logged(),
            "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n"
            "16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\n"
            "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\n"
            "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です\n"
            "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\n"
            "32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です\n"
            "アルファ付き 16bit カラーフォーマットは DXGI_FORMAT_B4G4R4A4_UNORM です\n"
            "アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n"
            "アルファテスト用 16bit カラーフォーマットは DXGI_FORMAT_B5G5R5A1_UNORM です\n"
            "アルファテスト用 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n"
            "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です\n"
            "ＤＸＴ２テクスチャフォーマットは使えません\n"
            "ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です\n"
            "ＤＸＴ４テクスチャフォーマットは使えません\n"
            "ＤＸＴ５テクスチャフォーマットは DXGI_FORMAT_BC3_UNORM です\n"
            "BC7_UNORM テクスチャフォーマットは使えません\n"
            "BC7_UNORM_SRGB テクスチャフォーマットは使えません\n"
            "ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です\n"
            "ABGR 浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\n"
            "ABGR 浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です\n"
            "１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8_UNORM です\n"
            "１チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_UNORM です\n"
            "１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_FLOAT です\n"
            "１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32_FLOAT です\n"
            "２チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です\n"
            "２チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_UNORM です\n"
            "２チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_FLOAT です\n"
            "２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です\n"
            "描画用 16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\n"
            "描画用 32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です\n"
            "描画用アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n"
            "描画用 ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です\n"
            "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\n"
            "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です\n"
            "描画用１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8_UNORM です\n"
            "描画用１チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_UNORM です\n"
            "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16_FLOAT です\n"
            "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32_FLOAT です\n"
            "描画用２チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です\n"
            "描画用２チャンネル整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_UNORM です\n"
            "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16_FLOAT です\n"
            "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です\n");

  // At 32 bits, kind 49 takes kind 36's B8G8R8X8 instead of kind 35's B5G6R5.
  GraphicsScreen.colorDepth = 32;
  Graphics_D3D11_ChooseFormats();
  EXPECT_EQ(D3D11Formats.kinds[49], DXGI_FORMAT_B8G8R8X8_UNORM);
}

TEST_F(D3D11FormatChoice, MissingFormatsFallBackAsTheirRowsSay) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // Removing a format from the profile makes it unavailable for every purpose.
  for (DXGI_FORMAT gone : {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM,
                           DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}) {
    profile.formats.erase(gone);
  }
  // Sampled but not drawable: textures of kind 31, no drawable kind 45.
  profile.formats[DXGI_FORMAT_R8G8_UNORM].support &= ~D3D11_FORMAT_SUPPORT_RENDER_TARGET;
  profile.formats[DXGI_FORMAT_R8G8B8A8_UNORM].support &= ~D3D11_FORMAT_SUPPORT_RENDER_TARGET;
  Choose(profile);
  // A missing colour kind takes the choice of a smaller one. Kind 7 falls to kind 6's B5G5R5A1 and
  // DXT1 falls to kind 10's, while kinds with no fallback, such as 24 and the drawable 35 to 38
  // and 45, become 0.
  const KindExpectation expected[] = {
      {6, DXGI_FORMAT_B5G5R5A1_UNORM},
      {7, DXGI_FORMAT_B5G5R5A1_UNORM},  // kind 6's
      {12, DXGI_FORMAT_B5G5R5A1_UNORM},  // kind 10's
      {24, 0},
      {28, DXGI_FORMAT_R16_UNORM},
      {31, DXGI_FORMAT_R8G8_UNORM},
      {32, DXGI_FORMAT_R16G16_UNORM},
      {35, 0},
      {36, 0},
      {37, 0},
      {38, 0},
      {45, 0},
      {46, DXGI_FORMAT_R16G16_UNORM},
  };
  for (const KindExpectation& e : expected) {
    EXPECT_EQ(D3D11Formats.kinds[e.kind], e.format) << e.kind;
  }
  EXPECT_TRUE(LoggedLine(
      "16bit カラーフォーマットは DXGI_FORMAT_B5G5R5A1_UNORM です\n"
      "32bit カラーフォーマットは DXGI_FORMAT_B5G5R5A1_UNORM です\n"));
  EXPECT_TRUE(LoggedLine("ＤＸＴ１テクスチャフォーマットは使えません\n"));
  // An empty kind logs a "none usable" line instead of a format name.
  EXPECT_TRUE(LoggedLine("使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"));
  EXPECT_TRUE(LoggedLine("使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"));
  EXPECT_TRUE(LoggedLine(
      "使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"));
}

// One depth case. has24 makes D24_UNORM_S8_UINT unusable and has32 removes D32_FLOAT. The three
// formats are the expected 24-bit view, 32-bit view and 32-bit texture.
struct DepthCase {
  const char* name;
  bool has24;
  bool has32;
  DXGI_FORMAT depthView24;
  DXGI_FORMAT depthView32;
  DXGI_FORMAT texture32;
};

TEST_F(D3D11FormatChoice, DepthTriplesFallBackToTheSmallerOnes) {
  // A missing depth size takes the next smaller triple. With neither size available, even the
  // 32-bit texture is D16_UNORM itself rather than a typeless format.
  const DepthCase cases[] = {
      {"both", true, true, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT,
       DXGI_FORMAT_R32_TYPELESS},
      {"no 32", true, false, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_R24G8_TYPELESS},
      {"no 24", false, true, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D32_FLOAT,
       DXGI_FORMAT_R32_TYPELESS},
      {"neither", false, false, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM,
       DXGI_FORMAT_D16_UNORM},
  };
  for (const DepthCase& c : cases) {
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    // Zero support leaves the entry in place but unusable, while erasing removes it. Both count as
    // missing.
    if (!c.has24) profile.formats[DXGI_FORMAT_D24_UNORM_S8_UINT].support = 0;
    if (!c.has32) profile.formats.erase(DXGI_FORMAT_D32_FLOAT);
    Choose(profile);
    // The 16-bit triple never falls back: it is always D16_UNORM with an R16_UNORM view.
    EXPECT_EQ(D3D11Formats.depth[0].depthView, DXGI_FORMAT_D16_UNORM) << c.name;
    EXPECT_EQ(D3D11Formats.depth[0].view, DXGI_FORMAT_R16_UNORM) << c.name;
    EXPECT_EQ(D3D11Formats.depth[1].depthView, c.depthView24) << c.name;
    EXPECT_EQ(D3D11Formats.depth[2].depthView, c.depthView32) << c.name;
    EXPECT_EQ(D3D11Formats.depth[2].texture, c.texture32) << c.name;
    // The expected log is built from the format names, converted to UTF-8 to match the log text.
    EXPECT_TRUE(LoggedLine("24bit Zバッファフォーマットは " + Utf8(D3D11FormatName(c.depthView24)) +
                           " です\n32bit Zバッファフォーマットは " +
                           Utf8(D3D11FormatName(c.depthView32)) + " です\n"))
        << c.name;
    // Each case releases the device it made before the next profile is installed.
    D3D11_ReleaseInterfaces();
  }
}

}  // namespace
