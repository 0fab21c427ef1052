// One run of the game program on the replay demo under an X server: the
// program started in its folder, stopped at every gate while the window is
// read back, and waited for at its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Xlib's display, declared as Xlib declares it.
struct _XDisplay;

namespace demo_replay {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

using Picture = std::vector<uint32_t>;  // 0x00RRGGBB, kScreenWidth x kScreenHeight

struct GameRunResult {
  // Why the run went wrong; empty when every gate was passed and it ended.
  std::string failure;
  int exitStatus = -1;  // -1: ended by a signal or killed
  std::map<std::string, Picture> pictures;
  // The disk audio file's size when each gate was reached.
  std::map<std::string, uintmax_t> audioBytes;
  // The frames the game had played when each gate was reached, and at its
  // end ("end").
  std::map<std::string, int> framesAt;
};

// Starts the program linked into the folder, in the folder, on the X server
// of DISPLAY with SDL's x11 video and disk audio drivers.
pid_t StartGame(const std::filesystem::path& folder, const std::string& deviceProfile);
// The game's window (0 when none shows): the one viewable top-level window of
// the screen size.
unsigned long FindGameWindow(::_XDisplay* display);

// Writes the demo into the folder and plays it with the replay to its end;
// the device profile ("" for none) is handed to the program's environment.
GameRunResult RunReplayDemo(const std::filesystem::path& folder, const std::string& deviceProfile);

}  // namespace demo_replay
