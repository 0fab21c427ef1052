// The second visible milestone: on the first milestone's game, with the map
// scene drawn every frame, a message handed over as the message command does
// ("Hello \c[2]World", expanded, the main interpreter waiting) is typed out
// in the window's colours, shows its cursor once complete and closes on
// confirm. Run on the recording port for the calls, then through the real
// front end and fonts for the pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/SoftImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageSavers.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/MessageWindow.h"
#include "game/presentation/TextCodes.h"
#include "game/presentation/TextWindowState.h"
#include "tests/game/map/MapSceneMilestone.h"
#include "tests/game/map/MilestoneFrontEnd.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TeeGraphics.h"

namespace {

constexpr int kCursorWidth = 20;
constexpr int kCursorHeight = 10;
constexpr int kCursorFrames = 3;
constexpr uint32_t kCursorColour = 0xFFF0E010u;

// Frames of the message run: the map alone, then the message until it is
// typed out, then the confirm key.
constexpr int kMessageFrame = 3;
constexpr int kTypedBy = 40;
constexpr int kConfirmFrame = 42;

class MessageMilestone {
 public:
  explicit MessageMilestone(const std::string& folder) : run_(folder) {
    if (!run_.Loaded()) return;
    const std::string data = DataFolder;
    loaded_ = WriteFixtureBytes(data + "SystemFile/Cursor.png",
                                milestone::WriteImage(kCursorWidth, kCursorHeight * kCursorFrames,
                                                      [](int, int) { return kCursorColour; }));
    // Type 10 entry 0: the message cursor and its frames. Type 12: the text
    // colours white, black, red.
    DBType& windows = gSystemDatabase.types.at(10);
    windows.fieldCodes = {2000, 1000};
    windows.entries.assign(1, DBEntry());
    windows.entries[0].strings = {"SystemFile/Cursor.png"};
    windows.entries[0].numbers = {kCursorFrames};
    DBType& colours = gSystemDatabase.types.at(12);
    colours.fieldCodes = {1000, 1001, 1002};
    colours.entries.assign(3, DBEntry());
    colours.entries[0].numbers = {255, 255, 255};
    colours.entries[1].numbers = {0, 0, 0};
    colours.entries[2].numbers = {255, 0, 0};
    gScreenState.fontSize = 22;
    gFontFaces = FontHandleCache();
  }
  ~MessageMilestone() { gFontFaces = FontHandleCache(); }

  bool Loaded() const { return loaded_; }

  // Plays the frames on the port installed now; afterFrame sees each frame's
  // draw log.
  void Play(RecordingGraphics& port, const std::function<void(int frame)>& afterFrame) {
    InterpreterHarness& harness = run_.Harness();
    SetupFontFaces();
    harness.UseMapScene();
    gSystemState.transferPending = 1;
    gSystemState.transferTarget = {0, 10, 10, 0};
    MessageWindow& window = harness.scene.messageWindow;
    window.ResetMessageWindow();
    // The windows run after the interpreters and draw over the map scene.
    harness.drawHook = [&window] {
      window.UpdateMessageWindow();
      window.DrawMessageWindow();
    };
    InputState confirm;
    confirm.confirmPressed = 1;
    harness.input[kConfirmFrame] = confirm;
    for (int frame = 0; frame <= kConfirmFrame + 1; ++frame) {
      if (frame == kMessageFrame) Say();
      port.ClearLines();
      harness.StepFrame();
      afterFrame(frame);
    }
    harness.drawHook = nullptr;
  }
  MessageWindow& Window() { return run_.Harness().scene.messageWindow; }
  EventInterpreter& Waiter() { return gScreenState.mainInterpreter; }

 private:
  // As the message command leaves it: the expanded text, the main
  // interpreter waiting for the window.
  void Say() {
    PendingMessageText() =
        ExpandTextCodes("Hello \\c[2]World", -1, -1, 0, false, false, nullptr, nullptr, true);
    MessageWaitKind() = 1;
    // One unit a frame.
    MessageTypingSpeed() = 30;
    Waiter().waitWindow = 1;
    gSystemState.messageWaiter = &Waiter();
  }

  MilestoneRun run_;
  bool loaded_ = false;
};

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& head) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(head)) found.push_back(line);
  }
  return found;
}

// The text of a DrawTextToHandle line and its colour argument.
struct GlyphDraw {
  std::string text;
  std::string colour;
};
GlyphDraw ParseGlyphDraw(const std::string& line) {
  // DrawTextToHandle(x,y,text,colour,font,edge,vertical)
  std::vector<std::string> fields;
  std::string field;
  for (char c : line.substr(line.find('(') + 1, line.rfind(')') - line.find('(') - 1)) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  if (fields.size() < 4) return {};
  return {fields[2], fields[3]};
}

TEST(MessageMilestoneTest, TheMessageTypesInItsColoursShowsTheCursorAndClosesOnConfirm) {
  ScratchFolder folder("message-milestone");
  MessageMilestone run(folder.Path().string());
  ASSERT_TRUE(run.Loaded());
  RecordingGraphics port;
  std::vector<std::string> typedLog;
  std::vector<std::string> fonts;
  bool openAtConfirm = false;
  run.Play(port, [&](int frame) {
    for (const std::string& line : LinesStartingWith(port.lines, "CreateFontToHandle")) {
      fonts.push_back(line);
    }
    if (frame == kMessageFrame) {
      EXPECT_TRUE(run.Window().open);
      EXPECT_EQ(run.Window().text.originX, 16.0f);
      EXPECT_EQ(run.Window().text.originY, 304.0f);
    }
    if (frame == kTypedBy) {
      typedLog = port.lines;
      EXPECT_EQ(MessageFullyShown(), 1);
    }
    if (frame == kConfirmFrame - 1) openAtConfirm = run.Window().open;
  });
  for (const LoggedCall& report : InterpreterHarness::Reports()) ADD_FAILURE() << report.Text();

  // One font at the screen's size 22.
  ASSERT_FALSE(fonts.empty());
  for (const std::string& font : fonts) EXPECT_NE(font.find(",22,"), std::string::npos) << font;

  // The glyphs in colour 0 (white) up to the colour code, then colour 2 (red);
  // black edge and shadow draws are left aside.
  const std::string white = std::to_string(0xFFFFFFu);
  const std::string red = std::to_string(0xFF0000u);
  std::string whiteText;
  std::string redText;
  for (const std::string& line : LinesStartingWith(typedLog, "DrawTextToHandle")) {
    const GlyphDraw draw = ParseGlyphDraw(line);
    if (draw.colour == white) {
      EXPECT_TRUE(redText.empty()) << "white after red: " << line;
      whiteText += draw.text;
    } else if (draw.colour == red) {
      redText += draw.text;
    }
  }
  EXPECT_EQ(whiteText, "Hello ");
  EXPECT_EQ(redText, "World");

  // The cursor, typed out, at the bottom of the 640 x 480 screen: the last
  // part draw of the frame.
  const std::vector<std::string> parts = LinesStartingWith(typedLog, "DrawGraphPart(");
  ASSERT_FALSE(parts.empty());
  EXPECT_TRUE(parts.back().starts_with("DrawGraphPart(310,454,0,")) << parts.back();

  // Confirm closes the window and releases the waiting interpreter.
  EXPECT_TRUE(openAtConfirm);
  EXPECT_FALSE(run.Window().open);
  EXPECT_EQ(run.Waiter().waitWindow, 0);
  EXPECT_EQ(gSystemState.messageWaiter, nullptr);
  EXPECT_EQ(TextWindowBusy(), 0);
}

class MessageMilestoneFrontEndTest : public MilestoneFrontEndTest {
 protected:
  // The back buffer as it stands, as 0xRRGGBB per pixel.
  static std::vector<uint32_t> Capture() {
    std::vector<uint32_t> pixels;
    const int soft = CreateSoftImageXRGB8(640, 480);
    if (CaptureDrawTargetToSoftImage(0, 0, 640, 480, soft) != 0) return pixels;
    BASEIMAGE& image = LookupSoftImage(soft)->image;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        pixels.push_back(GetBaseImagePixelARGB8(&image, x, y) & 0xFFFFFFu);
      }
    }
    const std::string saved = (std::filesystem::current_path() / "MessageMilestone.png").string();
    const std::u16string path(saved.begin(), saved.end());
    SaveBaseImageAsPNG(path.c_str(), &image, 6);
    DeleteSoftImageHandle(soft);
    return pixels;
  }
  // Pixels inside the rectangle that differ between the two frames.
  static int Changed(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                     int left, int top, int right, int bottom) {
    int changed = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const size_t at = static_cast<size_t>(y * 640 + x);
        if (before[at] != after[at]) ++changed;
      }
    }
    return changed;
  }
};

TEST_F(MessageMilestoneFrontEndTest, TheTextBoxAndTheCursorShowOnTheRealFrontEnd) {
  ScratchFolder folder("message-milestone-front-end");
  MessageMilestone run(folder.Path().string());
  ASSERT_TRUE(run.Loaded());
  ASSERT_TRUE(StartFrontEnd());
  std::vector<uint32_t> mapOnly;
  std::vector<uint32_t> typed;
  {
    TeeGraphics tee(LibraryGraphicsPort());
    run.Play(tee, [&](int frame) {
      if (frame == kMessageFrame - 1) mapOnly = Capture();
      if (frame == kTypedBy) typed = Capture();
    });
  }
  ASSERT_EQ(mapOnly.size(), 640u * 480u);
  ASSERT_EQ(typed.size(), 640u * 480u);
  // The player stands still: only the message changes the picture.
  EXPECT_GT(Changed(mapOnly, typed, 16, 304, 400, 304 + 2 * 22), 50);
  EXPECT_EQ(Changed(mapOnly, typed, 0, 0, 640, 290), 0);
  EXPECT_GT(Changed(mapOnly, typed, 310, 454, 310 + kCursorWidth, 454 + kCursorHeight), 0);
}

}  // namespace
