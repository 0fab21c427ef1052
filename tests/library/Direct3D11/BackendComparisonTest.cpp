// One scene list drawn through the front end twice, on the software renderer
// and on a hardware backend over the stand-in device (Direct3D 11; Direct3D 9
// with programmable shaders, without them, and after a device loss), read
// back through the front end's lock and compared case by case. A failing case
// writes both pictures and their difference as PNG files into the working
// folder.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Base.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D9/D3D9Shader.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/Graphs.h"
#include "Font/TextDraw.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/Transforms.h"
#include "Image/BaseImage.h"
#include "Image/GraphFilter.h"
#include "Memory.h"
#include "Model/ModelBackend.h"
#include "Model/ModelDraw.h"
#include "Model/ModelHooks.h"
#include "Model/ModelRecords.h"
#include "tests/fixtures/ModelBuilder.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/support/D3D11Backend.h"
#include "tests/support/D3D9Backend.h"
#include "tests/support/RuleGraph.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// How closely the two renderers must agree.
struct Tolerance {
  int channel;  // per channel, 0: exact
  int edge;     // pixels within this distance of a differing neighbourhood are forgiven
};
constexpr Tolerance kExact{0, 0};
constexpr Tolerance kBlended{2, 0};
constexpr Tolerance kRotated{2, 1};
// Turned and scaled draws about a pivot: their integer corners are taken half
// a pixel up and left wherever the float-coordinate convention is 0, so the
// software renderer's picture sits up to a pixel from Direct3D 11's, which
// takes no such offset, and from the Direct3D 9 stand-in's.
constexpr Tolerance kPivot{2, 2};
// Slanted edges: the software renderer's spans reach up to two pixels
// further along a sharp vertex than the device's pixel-centre rule.
constexpr Tolerance kSlanted{0, 2};
// The software renderer's subtraction rounds through its multiply table and
// lands up to 3 levels from the exact result the device computes.
constexpr Tolerance kSubtracted{3, 0};
// An alpha source brings a second factor, and the software renderer takes
// each factor as a fraction of 256 where the device takes it of 255: blends
// land up to 3 levels apart, subtractions (with their packed low bits) 4.
constexpr Tolerance kAlphaBlended{3, 0};
constexpr Tolerance kAlphaSubtracted{4, 0};
// Where a wipe's ramp starts, the software renderer's ramp of 256 / (range +
// 1) levels a step lands up to 6 alpha levels from the device's stages, which
// scale the rule's alpha by 4, 2 or 1 past a factor: 5 colour levels over
// the darkest band.
constexpr Tolerance kRule{5, 0};

using Picture = std::vector<uint32_t>;  // 0x00RRGGBB, kWidth x kHeight

int Channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }

bool Close(uint32_t a, uint32_t b, int channel) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > channel) return false;
  }
  return true;
}

// True when some pixel of `other` within `edge` of (x, y) matches.
bool MatchesNear(const Picture& picture, const Picture& other, int x, int y, Tolerance tolerance) {
  for (int dy = -tolerance.edge; dy <= tolerance.edge; ++dy) {
    for (int dx = -tolerance.edge; dx <= tolerance.edge; ++dx) {
      const int nx = x + dx;
      const int ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
      if (Close(picture[y * kWidth + x], other[ny * kWidth + nx], tolerance.channel)) return true;
    }
  }
  return false;
}

void WritePng(const std::string& path, const Picture& picture) {
  std::vector<uint32_t> bgra(picture.size());
  for (size_t index = 0; index < picture.size(); ++index) bgra[index] = picture[index] | 0xFF000000u;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_BGRA;
  png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr);
}

struct SceneCase {
  const char* name;
  Tolerance tolerance;
  // Draws the case; the test has made the graphs it names.
  std::function<void(DrawingTest& test, int pattern, int quadrants)> draw;
  // Where the renderers are meant to differ: checks each picture against its
  // own rule instead of comparing them.
  std::function<void(const Picture& software, const Picture& hardware)> differs = {};
};

// Cases print as their names, so test names stay the same from run to run.
void PrintTo(const SceneCase& scene, std::ostream* out) { *out << scene.name; }

enum class Backend { Direct3D11, Direct3D9, Direct3D9Fixed, Direct3D9AfterLoss };
constexpr const char* kBackendNames[] = {"d3d11", "d3d9", "d3d9-fixed", "d3d9-after-loss"};

// A region of the pictures: left, top, right, bottom (exclusive).
struct Region {
  int left, top, right, bottom;
};
constexpr Region kWholePicture{0, 0, kWidth, kHeight};

// Marks and reports the pixels of `region` where the pictures disagree beyond
// the tolerance, writes both pictures and their difference when any do, and
// answers their count.
int ComparePictures(const Picture& first, const char* firstName, const Picture& second,
                    const char* secondName, Tolerance tolerance, Region region,
                    const std::string& stem) {
  int bad = 0;
  Picture difference(first.size(), 0);
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      const int index = y * kWidth + x;
      if (MatchesNear(first, second, x, y, tolerance) &&
          MatchesNear(second, first, x, y, tolerance)) {
        continue;
      }
      difference[index] = 0xFFFFFF;
      if (++bad <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << firstName << " " << std::hex
                      << first[index] << ", " << secondName << " " << second[index];
      }
    }
  }
  if (bad > 0) {
    WritePng(stem + "-" + firstName + ".png", first);
    WritePng(stem + "-" + secondName + ".png", second);
    WritePng(stem + "-difference.png", difference);
  }
  return bad;
}

class HardwareComparison : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // The library's start-up builds the table the fast rotation reads.
    InitSineTable();
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    d3d11_test::FreshBackendRecords();
    d3d9_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    DrawingTest::TearDown();
  }

  Picture RenderSoftware(const SceneCase& scene) {
    StartSoftware(32);
    DrawCase(scene);
    Picture picture = Snapshot();
    graphics_test::ResetGraphics();
    LibraryFrame.started = 0;
    return picture;
  }

  // The scene on a hardware backend; graphs are made before a simulated
  // loss, so the restore must bring them back.
  Picture RenderHardware(const SceneCase& scene, Backend backend) {
    return RenderHardware(backend, [&] {
      DrawCase(scene, [backend] {
        if (backend != Backend::Direct3D9AfterLoss) return;
        platform::LoseD3D9Devices();
        Graphics_Hardware_CheckDeviceLost();
      });
    });
  }

  // What `draw` draws on a hardware backend, read back through the front
  // end's lock; `finish` runs after the read-back, before the shut-down.
  Picture RenderHardware(Backend backend, const std::function<void()>& draw,
                         const std::function<void()>& finish = {}) {
    const int kind = backend == Backend::Direct3D11 ? 2 : 1;
    if (kind == 2) {
      profile_ = d3d_test::TwoOutputProfile();
      Graphics_D3D11_FillBackendTable(&D3D11Backend);
    } else {
      profile_ = d3d9_test::FrontEndProfile(backend != Backend::Direct3D9Fixed);
      d3d9_test::FillTable();
    }
    platform::SetDeviceProfile(&profile_);
    GraphicsScreen.colorDepth = 32;
    Picture picture;
    if (StartWithWindow() != 0 || GraphicsBackendKind != kind) {
      ADD_FAILURE() << kBackendNames[static_cast<int>(backend)] << " did not start";
      return picture;
    }
    UseDrawArea(0, 0, kWidth, kHeight);
    SetBlendMode(0, 255);
    draw();
    const int whole[4] = {0, 0, kWidth, kHeight};
    BASEIMAGE image{};
    if (Graphics_Screen_LockTargetPixels(whole, &image, -1, -1, -1, 1, 0) != 0) {
      ADD_FAILURE() << "the screen could not be locked";
      return picture;
    }
    for (int y = 0; y < kHeight; ++y) {
      const auto* row = static_cast<const uint8_t*>(image.pixels) +
                        static_cast<ptrdiff_t>(y) * image.pitch;
      for (int x = 0; x < kWidth; ++x) {
        uint32_t value = 0;
        std::memcpy(&value, row + x * 4, 4);
        int red = 0;
        int green = 0;
        int blue = 0;
        int alpha = 0;
        SplitFormatColorCode(&image.format, value, &red, &green, &blue, &alpha);
        picture.push_back(static_cast<uint32_t>(red << 16 | green << 8 | blue));
      }
    }
    Graphics_Screen_UnlockTargetPixels();
    if (finish) finish();
    graphics_test::ResetGraphics();
    TeardownMainWindow();
    LibraryFrame.started = 0;
    platform::SetDeviceProfile(nullptr);
    return picture;
  }

  void DrawCase(const SceneCase& scene, const std::function<void()>& beforeDrawing = {}) {
    const int pattern = drawing_test::MakePatternGraph(8, 6);
    const int quadrants = drawing_test::MakeQuadrantGraph();
    if (beforeDrawing) beforeDrawing();
    scene.draw(*this, pattern, quadrants);
  }

  void Compare(const SceneCase& scene, Backend backend) {
    const char* backendName = kBackendNames[static_cast<int>(backend)];
    SCOPED_TRACE(std::string(scene.name) + " on " + backendName);
    const Picture software = RenderSoftware(scene);
    const Picture hardware = RenderHardware(scene, backend);
    ASSERT_EQ(hardware.size(), software.size());
    if (scene.differs) {
      scene.differs(software, hardware);
      return;
    }
    // A case that draws nothing would compare nothing.
    EXPECT_NE(std::count(software.begin(), software.end(), 0u),
              static_cast<std::ptrdiff_t>(software.size()));
    EXPECT_EQ(ComparePictures(hardware, backendName, software, "software", scene.tolerance,
                              kWholePicture, std::string("comparison-") + scene.name),
              0);
  }

  platform::DeviceProfile profile_;
};

class BackendComparisonTest
    : public HardwareComparison,
      public ::testing::WithParamInterface<std::tuple<SceneCase, Backend>> {};

using Draw = std::function<void(DrawingTest& test, int pattern, int quadrants)>;

// The background the blended cases draw on: bands of four colours.
void Bands(DrawingTest& test) {
  const uint32_t colours[4] = {0x203040, 0xC08040, 0x40C0F8, 0xF8F8F8};
  for (int band = 0; band < 4; ++band) {
    DrawFilledBox(0, band * 120, kWidth, band * 120 + 120, test.Code(colours[band]));
  }
}

// A 16 x 16 graph with an alpha channel: alpha rises by 17 a column, from 0
// to 255; colours differ by row and column.
constexpr int kAlphaSize = 16;
uint32_t AlphaTexel(int x, int y) {
  return static_cast<uint32_t>(x * 17) << 24 | static_cast<uint32_t>(0xF0 - y * 8) << 16 |
         static_cast<uint32_t>(x * 16) << 8 | 0xA0u;
}
int MakeAlphaGraph() {
  BASEIMAGE image{};
  if (MakeBaseImageARGB8(kAlphaSize, kAlphaSize, &image) != 0) return -1;
  for (int y = 0; y < kAlphaSize; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < kAlphaSize; ++x) row[x] = AlphaTexel(x, y);
  }
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

// The alpha graph in each of the given modes and parameters over the bands,
// with the transparent flag on; a column per mode and parameter.
void AlphaColumns(DrawingTest& test, std::initializer_list<int> modes) {
  Bands(test);
  const int graph = MakeAlphaGraph();
  int column = 0;
  for (int mode : modes) {
    for (int param : {255, 160, 64}) {
      SetBlendMode(mode, param);
      for (int band = 0; band < 4; ++band) {
        DrawGraphAt(8 + column * 24, 52 + band * 120, graph, 1);
      }
      ++column;
    }
  }
  SetBlendMode(0, 255);
}

// Mode 4 multiplies by the source colour. The software renderer also
// multiplies by the texel's alpha (and leaves alpha-0 texels alone under the
// transparent flag); the device's blend multiplies by the colour only.
void MultiplyByAlphaDiffers(const Picture& software, const Picture& hardware) {
  const uint32_t bands[4] = {0x203040, 0xC08040, 0x40C0F8, 0xF8F8F8};
  int checked = 0;
  for (int band = 0; band < 4; ++band) {
    for (int y = 0; y < kAlphaSize; y += 5) {
      for (int x = 0; x < kAlphaSize; ++x) {
        const int index = (52 + band * 120 + y) * kWidth + 8 + x;
        const uint32_t texel = AlphaTexel(x, y);
        const int alpha = static_cast<int>(texel >> 24);
        for (int shift : {0, 8, 16}) {
          const int d = Channel(bands[band], shift);
          const int s = Channel(texel, shift);
          const int soft = alpha == 0 ? d : alpha == 255 ? d * s / 256 : d * s * alpha / 65536;
          const int hard = (d * s + 127) / 255;
          EXPECT_EQ(Channel(software[index], shift), soft) << x << "," << y << " band " << band;
          EXPECT_LE(std::abs(Channel(hardware[index], shift) - hard), 1)
              << x << "," << y << " band " << band;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 4 * 4 * kAlphaSize * 3);
}

int MakeRuleGraph() { return rule_graph::Load(kAlphaSize, kAlphaSize, 17); }

// A white graph through the rule at two border ranges and the borders 0 to
// 192 over the bands, a column each: what shows is the rule's alpha.
void RuleColumns(DrawingTest& test) {
  Bands(test);
  const int white = drawing_test::MakeGraph(kAlphaSize, kAlphaSize, [](int, int) { return 0xF8FCF8u; });
  const int rule = MakeRuleGraph();
  int column = 0;
  for (int range : {64, 255}) {
    for (int border : {0, 64, 128, 192}) {
      for (int band = 0; band < 4; ++band) {
        DrawGraphWithBlendGraph(8 + column * 24, 52 + band * 120, white, 0, rule, border, range);
      }
      ++column;
    }
  }
}

// A 16 x 16 graph of one colour, its pixels put in again.
void UploadColour(int graph, uint32_t rgb) {
  BASEIMAGE image{};
  if (MakeBaseImageXRGB8(kAlphaSize, kAlphaSize, &image) != 0) return;
  for (int y = 0; y < kAlphaSize; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < kAlphaSize; ++x) row[x] = 0xFF000000u | rgb;
  }
  TransferBitmapOrBaseImageToGraph(nullptr, nullptr, nullptr, &image, nullptr, 0, 0, graph);
  ReleaseBaseImage(&image);
}

const SceneCase kScene[] = {
    {"boxes", kExact,
     [](DrawingTest& test, int, int) {
       DrawFilledBox(10, 20, 50, 60, test.Code(0x203040));
       DrawFilledBox(60, 60, 55, 40, test.Code(0xF8FC00));
       DrawBoxFrame(4, 96, 24, 124, test.Code(0xF8FC00));
       DrawBoxFrame(30, 100, 40, 130, test.Code(0x00FCF8));
       DrawFilledBox(600, 440, 700, 520, test.Code(0xF80000));
     }},
    {"lines", kExact,
     [](DrawingTest& test, int, int) {
       DrawLineSegment(10, 10, 60, 10, test.Code(0xF80000), 1);
       DrawLineSegment(60, 20, 10, 20, test.Code(0x00FC00), 1);
       DrawLineSegment(70, 10, 70, 60, test.Code(0x0000F8), 1);
       DrawLineSegment(80, 60, 80, 10, test.Code(0xF8FC00), 1);
       DrawLineSegment(100, 10, 140, 50, test.Code(0xF8FCF8), 1);
     }},
    {"triangles", kSlanted,
     [](DrawingTest& test, int, int) {
       DrawTriangleShape(100, 96, 126, 100, 110, 104, test.Code(0x808080), 0);
       DrawTriangleShape(4, 64, 20, 64, 12, 72, test.Code(0x40C0F8), 1);
       DrawTriangleShape(200, 10, 260, 80, 180, 60, test.Code(0xF88000), 1);
     }},
    {"circles", kExact,
     [](DrawingTest& test, int, int) {
       DrawCircleShape(84, 110, 12, test.Code(0xF8FCF8), 0, 1);
       DrawCircleShape(84, 150, 5, test.Code(0xF800F8), 1, 1);
       DrawCircleShape(200, 200, 40, test.Code(0x00FCF8), 1, 1);
       DrawCircleShape(630, 10, 30, test.Code(0xF8FC00), 1, 1);
     }},
    {"ellipses", kExact,
     [](DrawingTest& test, int, int) {
       DrawEllipse(112, 110, 12, 7, test.Code(0x00FCF8), 0, 1);
       DrawEllipse(112, 150, 5, 9, test.Code(0xF88000), 1, 1);
       DrawEllipse(300, 200, 60, 20, test.Code(0xF8FCF8), 1, 1);
       DrawEllipse(400, 200, 10, 50, test.Code(0x40C0F8), 0, 1);
     }},
    {"thick-outlines", kExact,
     [](DrawingTest& test, int, int) {
       DrawCircleShape(84, 110, 12, test.Code(0xF8FCF8), 0, 3);
       DrawEllipse(200, 110, 30, 14, test.Code(0x00FCF8), 0, 4);
     }},
    {"images", kExact,
     [](DrawingTest&, int pattern, int quadrants) {
       DrawGraphAt(4, 48, pattern, 0);
       DrawGraphAt(100, 100, quadrants, 0);
       DrawGraphFlipped(34, 48, pattern, 0, 1, 1);
       DrawGraphPart(44, 48, 3, 2, 8, 8, quadrants, 0, 0, 0);
       DrawGraphAt(632, 476, quadrants, 0);
     }},
    {"stretched", kExact,
     [](DrawingTest&, int pattern, int quadrants) {
       DrawGraphStretched(10, 10, 42, 34, pattern, 0);
       DrawGraphStretched(100, 100, 164, 164, quadrants, 0);
       DrawGraphStretched(230, 48, 214, 60, pattern, 0);
     }},
    {"rotated", kRotated,
     [](DrawingTest&, int, int quadrants) { DrawGraphRotatedF(24.5f, 80.0f, 1.5, 0.4, quadrants, 0, 0, 0); }},
    {"pivot", kPivot,
     [](DrawingTest&, int pattern, int quadrants) {
       DrawGraphRotatedScaledXY(80, 70, 4, 4, 1.3, 0.8, 1.1, quadrants, 0, 0, 1);
       DrawGraphRotatedScaledXY(100, 100, 0, 0, 2.0, 2.0, 0.0001, quadrants, 0, 0, 0);
       DrawGraphRotatedScaledXYFast(200, 100, 4, 3, 3.0f, 2.0f, 0.0001f, pattern, 0, 1, 0);
     }},
    {"rotated-fast", kRotated,
     [](DrawingTest&, int, int quadrants) {
       DrawGraphRotatedFastF(56.0f, 80.0f, 1.0f, -0.7f, quadrants, 0, 0, 0);
       DrawGraphRotatedFastF(156.0f, 80.0f, 2.0f, 0.3f, quadrants, 0, 1, 0);
     }},
    {"quads", kRotated,
     [](DrawingTest&, int, int quadrants) {
       DrawGraphQuadF(96.0f, 66.0f, 124.0f, 70.0f, 120.0f, 92.0f, 92.0f, 88.0f, quadrants, 0);
       DrawGraphQuadF(200.0f, 200.0f, 264.0f, 200.0f, 264.0f, 264.0f, 200.0f, 264.0f, quadrants,
                      0);
     }},
    {"text", kBlended,
     [](DrawingTest& test, int, int) {
       DrawTextWithDefaultFont(10, 10, "Comparison 123", test.Code(0xF8FCF8), 0);
       DrawTextWithDefaultFont(10, 40, "Edge", test.Code(0xF8FC00), test.Code(0x0000F8));
     }},
    {"subtract", kSubtracted,
     [](DrawingTest& test, int, int quadrants) {
       Bands(test);
       for (int param : {255, 160, 64}) {
         SetBlendMode(3, param);
         for (int band = 0; band < 4; ++band) {
           DrawGraphAt(8 + param / 4, 52 + band * 120, quadrants, 0);
         }
       }
       SetBlendMode(0, 255);
     }},
    // The blend modes both renderers draw; the software renderer draws
    // nothing in the others.
    {"blend-modes", kBlended,
     [](DrawingTest& test, int, int quadrants) {
       Bands(test);
       const int modes[] = {0, 1, 2, 4, 10, 11};
       int column = 0;
       for (int mode : modes) {
         for (int param : {255, 160, 64}) {
           SetBlendMode(mode, param);
           for (int band = 0; band < 4; ++band) {
             DrawGraphAt(8 + column * 24, 52 + band * 120, quadrants, 0);
           }
           ++column;
         }
       }
       SetBlendMode(0, 255);
     }},
    // Graphs with an alpha channel in each mode the software renderer draws.
    {"alpha-blend-modes", kAlphaBlended,
     [](DrawingTest& test, int, int) { AlphaColumns(test, {0, 1, 2, 10, 11}); }},
    {"alpha-subtract", kAlphaSubtracted,
     [](DrawingTest& test, int, int) { AlphaColumns(test, {3}); }},
    // Rule transitions: the wipe's alpha at each range and border.
    {"rule", kRule, [](DrawingTest& test, int, int) { RuleColumns(test); }},
    // A wipe whose border hides every pixel draws nothing; the shapes after
    // it draw as ever.
    {"shapes-after-a-closed-wipe", kExact,
     [](DrawingTest& test, int, int quadrants) {
       DrawGraphWithBlendGraph(10, 10, quadrants, 0, MakeRuleGraph(), 255, 64);
       DrawFilledBox(10, 40, 50, 60, test.Code(0x203040));
       DrawBoxFrame(60, 40, 80, 60, test.Code(0xF8FC00));
       DrawLineSegment(10, 70, 60, 70, test.Code(0xF80000), 1);
       DrawGraphWithBlendGraph(100, 10, quadrants, 0, MakeRuleGraph(), 255, 0);
       DrawFilledBox(100, 40, 150, 60, test.Code(0x40C0F8));
     }},
    // Pixels put into a graph after a draw of it reach only the draws after.
    {"upload-after-a-draw", kExact,
     [](DrawingTest&, int, int) {
       const int graph = drawing_test::MakeGraph(kAlphaSize, kAlphaSize, [](int, int) { return 0xF80000u; });
       DrawGraphAt(10, 10, graph, 0);
       UploadColour(graph, 0x0000F8);
       DrawGraphAt(40, 10, graph, 0);
     }},
    {"alpha-multiply", kExact,
     [](DrawingTest& test, int, int) {
       Bands(test);
       const int graph = MakeAlphaGraph();
       SetBlendMode(4, 255);
       for (int band = 0; band < 4; ++band) DrawGraphAt(8, 52 + band * 120, graph, 1);
       SetBlendMode(0, 255);
     },
     MultiplyByAlphaDiffers},
};

TEST_P(BackendComparisonTest, TheHardwarePictureMatchesTheSoftwarePicture) {
  Compare(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Scene, BackendComparisonTest,
    ::testing::Combine(::testing::ValuesIn(kScene),
                       ::testing::Values(Backend::Direct3D11, Backend::Direct3D9,
                                         Backend::Direct3D9Fixed, Backend::Direct3D9AfterLoss)),
    [](const ::testing::TestParamInfo<std::tuple<SceneCase, Backend>>& info) {
      std::string name = std::string(std::get<0>(info.param).name) + "_on_" +
                         kBackendNames[static_cast<int>(std::get<1>(info.param))];
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// The two-pass filters of Direct3D 9 (Gauss; HSB, in one pass on Direct3D
// 11) over a rectangle put at another point of a graph: the second pass
// reads what the first wrote there, in a work graph that reaches there,
// so the graph, shown on the screen, is what Direct3D 11 makes of it. The
// source is the rectangle, and its rows are each of one colour,
// so the horizontal blur keeps them and where each backend extends the
// block's last row makes no difference.
class FilterToAnotherPointTest : public HardwareComparison,
                                 public ::testing::WithParamInterface<int> {
 protected:
  static constexpr Region kGraph{8, 8, 24, 24};

  Picture Render(Backend backend) {
    const int type = GetParam();
    return RenderHardware(backend, [type] {
      const int source = drawing_test::MakeGraph(8, 8, [](int, int y) {
        return static_cast<uint32_t>(y * 16) << 16 | 0x8000u | static_cast<uint32_t>(240 - y * 12);
      });
      const int dest = CreateDrawableGraph(16, 16, 0);
      ASSERT_EQ(Graphics_Image_FillGraph(dest, 0x40, 0x40, 0x40, 255), 0);
      if (type == GRAPH_FILTER_GAUSS) {
        ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 8, 8, 4, 4, type, 8, 400), 0);
      } else {
        ASSERT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 8, 8, 4, 4, type, 0, 60, 50, 20), 0);
      }
      ASSERT_EQ(DrawGraphAt(kGraph.left, kGraph.top, dest, 0), 0);
    });
  }
};

TEST_P(FilterToAnotherPointTest, Direct3D9DrawsWhatDirect3D11Draws) {
  const Picture reference = Render(Backend::Direct3D11);
  // A second window needs a fresh window layer.
  HardwareComparison::TearDown();
  HardwareComparison::SetUp();
  const Picture picture = Render(Backend::Direct3D9);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth * kHeight));
  ASSERT_EQ(picture.size(), reference.size());
  // The filtered block lies where it was put, the rest of the graph around it.
  EXPECT_EQ(reference[(kGraph.top + 2) * kWidth + kGraph.left + 2], 0x404040u);
  EXPECT_NE(reference[(kGraph.top + 6) * kWidth + kGraph.left + 6], 0x404040u);
  EXPECT_EQ(ComparePictures(picture, kBackendNames[1], reference, kBackendNames[0], kBlended,
                            kGraph, std::string("comparison-filter-") + std::to_string(GetParam())),
            0);
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterToAnotherPointTest,
                         ::testing::Values(GRAPH_FILTER_GAUSS, GRAPH_FILTER_HSB),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == GRAPH_FILTER_GAUSS ? "gauss" : "hsb");
                         });

// One model through the model layer: a sphere of radius 1 skinned over two
// bones (the lower half follows a bone moved right, the equator blends the
// two), with a texture, lit by the default light, of the second toon kind
// (its diffuse ramp modulating) and with a toon outline; the camera looks at
// it from ten units away so it spans about a hundred pixels. Direct3D 9 with
// programmable shaders and without must draw it as Direct3D 11 does.
constexpr int kRings = 8;
constexpr int kSegments = 12;
constexpr int kSphereVertices = (kRings + 1) * (kSegments + 1);
constexpr Region kModelRegion{kWidth / 2 - 64, kHeight / 2 - 64, kWidth / 2 + 64, kHeight / 2 + 64};
// The fixed-function path stores the toon colour in bytes per vertex where
// the shaders keep floats (a level apart), and Direct3D 9 takes pixel centres
// on whole coordinates where Direct3D 11 takes them at +0.5, so silhouettes,
// the ramp's step and texel edges may fall up to two pixels apart. The
// textures are point-sampled: filtered ones would differ by the half pixel
// over the whole sphere.
constexpr Tolerance kModelScene{3, 2};

uint32_t ModelTexel(int x, int y) { return ((x / 2 + y / 2) % 2 == 0) ? 0xF0C080u : 0x60A0E0u; }
// A two-step ramp along the diagonal the ramp coordinate (i, i) walks.
uint32_t RampTexel(int x, int y) { return x + y < 16 ? 0x707888u : 0xFFFFFFu; }

class ModelSceneTest : public HardwareComparison,
                       public ::testing::WithParamInterface<Backend> {
 protected:
  // Starts the model layer, builds and draws the model.
  void DrawModel() {
    ASSERT_EQ(MDL_StartUp(), 0);
    GraphicsDrawState.projectionKind = 0;
    GraphicsDrawState.fieldOfView = 2.0 * std::atan(0.5);
    GraphicsDrawState.nearZ = 1.0;
    GraphicsDrawState.farZ = 100.0;
    Graphics_Camera_UpdateProjection();
    Graphics_Camera_SetScreenCenterD(kWidth / 2.0, kHeight / 2.0);
    const Vec3 eye{0.0f, 0.0f, -10.0f};
    const Vec3 target{0.0f, 0.0f, 0.0f};
    const Vec3 up{0.0f, 1.0f, 0.0f};
    Graphics_Camera_SetPositionTargetUp(&eye, &target, &up);
    SetLightingEnabled(1);

    ModelBuilder builder;
    builder.AddFrame();
    builder.AddFrame(0);
    const int texture = builder.AddTexture();
    const int ramp = builder.AddTexture();
    builder.AddMesh(0, builder.AddMaterial(), 1);
    const int baseHandle = builder.BuildBase();
    ModelBase* base = ModelBuilder::Base(baseHandle);
    base->textures[texture].graph = drawing_test::MakeGraph(8, 8, ModelTexel);
    base->textures[ramp].graph = drawing_test::MakeGraph(16, 16, RampTexel);
    base->materials[0].shading = 2;
    base->materials[0].sphereMapTexture = -1;
    for (int f = 0; f < 2; ++f) base->frames[f].noCulling = 1;
    GiveSphere(base);
    ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0), 0);

    Model* model = ModelBuilder::ModelOf(builder.BuildModel(baseHandle));
    ASSERT_NE(model, nullptr);
    for (int t : {texture, ramp}) {
      model->textures[t].addressU = model->textures[t].addressV = 3;  // clamp
      model->textures[t].filter = 0;
    }
    model->depthFunc = 4;  // less or equal
    ModelMaterial& material = *model->meshes[0].material;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.0f;
    material.emissive[0] = 0.15f;
    material.emissive[1] = 0.1f;
    material.emissive[2] = 0.05f;
    material.diffuse[0] = 0.9f;
    material.diffuse[1] = 0.85f;
    material.diffuse[2] = 0.8f;
    material.textureLayers = 1;
    material.firstLayerTexture = texture;
    material.diffuseRampTexture = ramp;
    material.diffuseRampBlend = 2;
    material.blendMode = 0;
    material.outlineWidth = 0.04f;
    material.outlineMinWidth = 0.0f;
    const float outline[4] = {0.1f, 0.15f, 0.5f, 1.0f};
    std::memcpy(material.outlineColor, outline, sizeof outline);
    // Bone 1 moves the lower half a quarter unit right.
    bones_ = {&model->skinMatrices[0], &model->skinMatrices[1]};
    for (int b = 0; b < 2; ++b) {
      model->skinMatrices[b] = Matrix4x3T{};
      for (int r = 0; r < 3; ++r) model->skinMatrices[b].f[r][r] = 1.0f;
    }
    model->skinMatrices[1].f[0][3] = 0.25f;
    model->frames[0].boneMatrices = bones_.data();
    ASSERT_EQ(MDL_DrawModelNow(model), 0);
  }

  // The sphere's mesh vertices (coordinates around and down), frame normals
  // and one four-bone list drawing front faces and their outline.
  void GiveSphere(ModelBase* base) {
    ModelBaseMesh& mesh = base->meshes[0];
    auto* vertices = static_cast<uint8_t*>(TrackedCalloc(kSphereVertices * 36, __FILE__, __LINE__));
    auto* normals = static_cast<float*>(TrackedCalloc(sizeof(float) * 9 * kSphereVertices, __FILE__, __LINE__));
    ModelBaseTriangleList& list = base->triangleLists[0];
    auto* sources = static_cast<uint8_t*>(TrackedCalloc(kSphereVertices * 48 + 16, __FILE__, __LINE__));
    auto* records = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(sources) + 15) & ~uintptr_t{15});
    auto* indexOf = static_cast<int*>(TrackedCalloc(sizeof(int) * kSphereVertices, __FILE__, __LINE__));
    for (int ring = 0; ring <= kRings; ++ring) {
      const double theta = std::numbers::pi * ring / kRings;
      for (int segment = 0; segment <= kSegments; ++segment) {
        const int v = ring * (kSegments + 1) + segment;
        const double phi = 2.0 * std::numbers::pi * segment / kSegments;
        const float n[3] = {static_cast<float>(std::sin(theta) * std::sin(phi)),
                            static_cast<float>(std::cos(theta)),
                            static_cast<float>(std::sin(theta) * std::cos(phi))};
        uint8_t* at = vertices + v * 36;
        const int32_t ints[2] = {v, v};
        const uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
        const float coords[2] = {static_cast<float>(segment) / kSegments,
                                 static_cast<float>(ring) / kRings};
        std::memcpy(at, ints, 8);
        std::memcpy(at + 8, colours, 8);
        std::memcpy(at + 20, coords, 8);
        std::memcpy(normals + 9 * v, n, sizeof n);
        const float tangent[6] = {1, 0, 0, 0, 1, 0};
        std::memcpy(normals + 9 * v + 3, tangent, sizeof tangent);
        // Upper half on bone 0 alone, lower half on bone 1, the equator on both.
        const float lower = std::clamp(static_cast<float>(ring) / kRings * 2.0f - 0.75f, 0.0f, 1.0f);
        const float weights[4] = {1.0f - lower, lower, 0.0f, 0.0f};
        uint8_t* record = records + v * 48;
        std::memcpy(record, weights, sizeof weights);
        std::memcpy(record + 16, n, sizeof n);
        std::memcpy(record + 32, n, sizeof n);
        const uint8_t boneIndices[4] = {0, 1, 0, 0};
        std::memcpy(record + 44, boneIndices, 4);
        indexOf[v] = v;
      }
    }
    mesh.vertices = vertices;
    mesh.verticesOwned = 1;
    mesh.vertexCount = kSphereVertices;
    mesh.vertexStride = 36;
    mesh.texCoordCount = 1;
    mesh.cullMode = 1;
    mesh.frame->normals = normals;
    mesh.frame->normalsOwned = 1;
    std::vector<uint16_t>& indices = indices_.emplace_back();
    for (int ring = 0; ring < kRings; ++ring) {
      for (int segment = 0; segment < kSegments; ++segment) {
        const auto at = [](int r, int s) { return static_cast<uint16_t>(r * (kSegments + 1) + s); };
        // Clockwise on the screen seen from outside.
        indices.insert(indices.end(), {at(ring, segment), at(ring + 1, segment), at(ring, segment + 1),
                                       at(ring + 1, segment), at(ring + 1, segment + 1),
                                       at(ring, segment + 1)});
      }
    }
    list.vertexType = 1;
    list.skinVertexStride = 48;
    list.vertexCount = kSphereVertices;
    list.vertexIndices = indexOf;
    list.vertexIndicesOwned = 1;
    list.sources = sources;
    list.sourcesOwned = 1;
    list.boneCount = 2;
    list.boneTable = boneTable_;
    list.indices = indices.data();
    list.indexCount = static_cast<uint16_t>(indices.size());
    list.outlineIndices = indices.data();
    list.outlineIndexCount = static_cast<uint16_t>(indices.size());
    list.packCopies = 1;
  }

  Picture Render(Backend backend) {
    if (backend == Backend::Direct3D9) GiveDirect3D9ModelShaders();
    Picture picture = RenderHardware(backend, [this] { DrawModel(); }, [backend] {
      if (backend == Backend::Direct3D9) {
        // The shaders drew: the one-directional-light slot and the outline.
        EXPECT_NE(D3D9ModelShaders.lit[10].shader, nullptr);
        EXPECT_NE(D3D9ModelShaders.skinnedFog[1][0].shader, nullptr);
      }
      MDL_ShutDown();
    });
    D3D9ModelShaders = D3D9ModelShaderTables{};
    return picture;
  }

  // The program carries no Direct3D 9 model shaders; the stand-in's model
  // families take their slots: the lit table by light combination, the
  // outline in the fogged skinned table, one pixel shader everywhere.
  void GiveDirect3D9ModelShaders() {
    using namespace platform;
    ShaderBlob blob;
    blob.api = 9;
    blob.family = BlobFamily::ModelVertex9;
    blob.signature = {{"POSITION", 0, 3},     {"BLENDINDICES", 0, 4}, {"BLENDINDICES", 1, 4},
                      {"BLENDWEIGHT", 0, 4},  {"BLENDWEIGHT", 1, 4},  {"NORMAL", 0, 3},
                      {"COLOR", 0, 4},        {"COLOR", 1, 4},        {"TEXCOORD", 0, 4},
                      {"TEXCOORD", 1, 4}};
    D3D9ModelShaderTables& tables = D3D9ModelShaders;
    for (uint16_t slot = 0; slot < 20; ++slot) {
      blob.slot = slot;
      tables.lit[slot].code = Keep(EncodeShaderBlob(blob));
    }
    for (auto& entry : tables.skinned) entry.code = tables.lit[0].code;
    blob.slot = 20;
    const void* outline = Keep(EncodeShaderBlob(blob));
    for (auto& row : tables.skinnedFog) {
      for (auto& entry : row) entry.code = outline;
    }
    blob.stage = BlobStage::Pixel;
    blob.family = BlobFamily::ModelPixel9;
    blob.slot = 0;
    blob.signature.clear();
    const void* pixel = Keep(EncodeShaderBlob(blob));
    for (auto& entry : tables.main) entry.code = pixel;
    for (auto& entry : tables.second) entry.code = pixel;
    tables.third.code = pixel;
    for (auto& entry : tables.special) entry.code = pixel;
  }

  const void* Keep(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t>& words = code_.emplace_back((bytes.size() + 3) / 4 + 1, 0u);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words.data();
  }

  int boneTable_[2] = {0, 1};
  std::vector<Matrix4x3T*> bones_;
  std::deque<std::vector<uint16_t>> indices_;
  std::deque<std::vector<uint32_t>> code_;
};

TEST_P(ModelSceneTest, TheModelLooksAsOnDirect3D11) {
  const Backend backend = GetParam();
  const char* backendName = kBackendNames[static_cast<int>(backend)];
  const Picture reference = Render(Backend::Direct3D11);
  // A second window needs a fresh window layer.
  HardwareComparison::TearDown();
  HardwareComparison::SetUp();
  const Picture picture = Render(backend);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth * kHeight));
  ASSERT_EQ(picture.size(), reference.size());
  // The sphere shows its texture in both ramp steps, and the outline shows.
  int outline = 0;
  for (uint32_t pixel : reference) outline += Close(pixel, 0x1A2680, 3) ? 1 : 0;
  EXPECT_GT(outline, 100);
  EXPECT_EQ(ComparePictures(picture, backendName, reference, kBackendNames[0], kModelScene,
                            kModelRegion, "comparison-model"),
            0);
}

INSTANTIATE_TEST_SUITE_P(Model, ModelSceneTest,
                         ::testing::Values(Backend::Direct3D9, Backend::Direct3D9Fixed),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Direct3D9 ? "d3d9" : "d3d9_fixed");
                         });

}  // namespace
