// The debug log window over the library's real window and the dialog
// stand-in: a second SDL window whose text, scroll and pixels follow the log,
// whose button saves and whose close button closes it.
#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/presentation/GraphicsPort.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "tests/library/Window/WindowTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Installs the library's graphics port and restores the previous one afterwards. The monitor is
// fixed at 1024 by 768, so the dialog's place can be checked against its right edge.
class DebugLogDialogTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    WindowLayerTest::SetUp();
    previous_ = InstallGraphicsPort(&LibraryGraphicsPort());
    MonitorRect = {0, 0, 1024, 768};
    RuntimeSettings.CharsetIndex = 1;
    DebugLogText.clear();
  }
  void TearDown() override {
    // The log window is closed while the library's port is still installed, before the port is
    // swapped back and the window layer is torn down.
    CloseDebugLogWindow();
    DebugLogText.clear();
    InstallGraphicsPort(previous_);
    WindowLayerTest::TearDown();
  }

  platform::HWND OpenDialog() {
    OpenDebugLogWindow();
    // OpenDebugLogWindow stores the dialog's handle in WindowSettings.dialogWindow.
    return WindowSettings.dialogWindow;
  }
  static std::string EditText(platform::HWND dialog) {
    // 8192 bytes holds the 2000-byte tail that the tests read back.
    std::vector<char> buffer(8192);
    platform::SendMessageA(platform::GetDlgItem(dialog, 1001), platform::WM_GETTEXT,
                           buffer.size(), reinterpret_cast<platform::LPARAM>(buffer.data()));
    return buffer.data();
  }
  static std::vector<uint32_t> Pixels(platform::HWND dialog) {
    SDL_Surface* surface = SDL_GetWindowSurface(platform::GetSdlWindow(dialog));
    if (surface == nullptr) return {};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < surface->h; ++y) {
      // Rows are stepped by pitch, since a row may hold more bytes than its visible pixels.
      // Comparing the copies shows whether the dialog was repainted.
      const auto* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                            static_cast<size_t>(y) * surface->pitch);
      pixels.insert(pixels.end(), row, row + surface->w);
    }
    return pixels;
  }
  static void PumpAll() {
    for (int i = 0; i < 3; ++i) Pump();
  }

  GraphicsPort* previous_ = nullptr;
};

TEST_F(DebugLogDialogTest, OpensASecondWindowBesideTheGameWindowNearTheMonitorEdge) {
  ASSERT_EQ(Start(), 0);
  // With the game window at x=700, the dialog lands at 1024 - 200 = 824, at the game window's top
  // of 40. Focus stays with the game window.
  platform::SetWindowPos(Main(), nullptr, 700, 40, 0, 0,
                         platform::SWP_NOSIZE | platform::SWP_NOZORDER);
  platform::HWND dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog, Main());
  EXPECT_STREQ(SDL_GetWindowTitle(platform::GetSdlWindow(dialog)), "デバッグウィンドウ");
  platform::RECT rect{};
  ASSERT_TRUE(platform::GetWindowRect(dialog, &rect));
  EXPECT_EQ(rect.left, 1024 - 200);
  EXPECT_EQ(rect.top, 40);
  EXPECT_GT(rect.bottom - rect.top, rect.right - rect.left);
  EXPECT_TRUE(platform::IsWindowVisible(dialog));
  EXPECT_EQ(platform::GetFocus(), Main());
}

TEST_F(DebugLogDialogTest, AppendedTextShowsItsTailScrolledToTheEndWithTheFormerColumn) {
  ASSERT_EQ(Start(), 0);
  platform::HWND dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  const std::vector<uint32_t> empty = Pixels(dialog);

  std::string text;
  for (int line = 0; text.size() < 5000; ++line) {
    // Many short lines, and now and then one wider than the box.
    std::string row = "line " + std::to_string(line) + " " +
                      std::string(line % 10 == 0 ? 120 : 10, 'x') + "\r\n";
    text += row;
  }
  // Cut to exactly 5000 bytes, so the edit control's text is the last 2000 of them.
  text.resize(5000);
  DebugLogText = text;
  platform::HWND edit = platform::GetDlgItem(dialog, 1001);
  platform::SendMessageA(edit, platform::EM_LINESCROLL, 10, 0);  // no text yet: stays 0
  EXPECT_EQ(platform::GetScrollPos(edit, platform::SB_HORZ), 0);
  AppendDebugLog();
  EXPECT_EQ(EditText(dialog), text.substr(3000));
  const int lastTop = platform::GetScrollPos(edit, platform::SB_VERT);
  EXPECT_GT(lastTop, 0);
  EXPECT_NE(Pixels(dialog), empty);

  // Scrolls 10 columns right and 5 lines up.
  platform::SendMessageA(edit, platform::EM_LINESCROLL, 10, -5);
  const int column = platform::GetScrollPos(edit, platform::SB_HORZ);
  ASSERT_GT(column, 0);
  EXPECT_EQ(platform::GetScrollPos(edit, platform::SB_VERT), lastTop - 5);
  const std::vector<uint32_t> before = Pixels(dialog);
  DebugLogText += "more\r\n";
  AppendDebugLog();
  // After text is appended, the view moves to the end, one line further down for the added line.
  EXPECT_EQ(platform::GetScrollPos(edit, platform::SB_VERT), lastTop + 1);
  // For example, a column of 60 gives 60 / 6 * (60 / 10) = 60.
  EXPECT_EQ(platform::GetScrollPos(edit, platform::SB_HORZ), column / 6 * (column / 10));
  EXPECT_NE(Pixels(dialog), before);

  // The wheel turned away from the player scrolls three lines up.
  sdl_events::Wheel(dialog, 0, 1);
  PumpAll();
  EXPECT_EQ(platform::GetScrollPos(edit, platform::SB_VERT), lastTop + 1 - 3);

  // Reopening starts from an empty text.
  platform::HWND again = OpenDialog();
  EXPECT_EQ(DebugLogText, "");
  AppendDebugLog();
  EXPECT_EQ(EditText(again), "");
  // The old dialog is either destroyed or is the same window as the new one.
  EXPECT_FALSE(platform::IsWindow(dialog) && dialog != again);
}

TEST_F(DebugLogDialogTest, TheButtonSavesAndTheCloseButtonCloses) {
  ScratchFolder folder("debug_log_dialog");
  const fs::path previous = fs::current_path();
  // The current folder is moved into the scratch folder so DebugLog.txt is written there. It is
  // moved back before the close is tested.
  fs::current_path(folder.Path());
  ASSERT_EQ(Start(), 0);
  platform::HWND dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  // The saved file drops the lone "\r" before "\r\n", as the expected bytes show.
  DebugLogText = "a\r\r\nb";
  platform::RECT button{};
  ASSERT_TRUE(platform::GetWindowRect(platform::GetDlgItem(dialog, 1005), &button));
  // A press and a release at the centre of control 1005 make one click.
  sdl_events::MouseButton(dialog, SDL_BUTTON_LEFT, true, (button.left + button.right) / 2,
                          (button.top + button.bottom) / 2);
  sdl_events::MouseButton(dialog, SDL_BUTTON_LEFT, false, (button.left + button.right) / 2,
                          (button.top + button.bottom) / 2);
  PumpAll();
  std::ifstream file("DebugLog.txt", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(bytes.str(), "a\r\nb");
  fs::current_path(previous);

  sdl_events::Window(dialog, SDL_WINDOWEVENT_CLOSE);
  PumpAll();
  // Closing clears the open flag, destroys the window and resets the stored handle.
  EXPECT_EQ(DebugLogWindowOpen, 0);
  EXPECT_FALSE(platform::IsWindow(dialog));
  EXPECT_EQ(WindowSettings.dialogWindow, nullptr);
}

}  // namespace
