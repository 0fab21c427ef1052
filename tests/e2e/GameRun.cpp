#include "tests/e2e/GameRun.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/DemoReplay.h"
#include "tests/e2e/GameProgress.h"
#include "tests/fixtures/DataFileWriter.h"

// Xlib's macros (None, Bool, Status ...) come last, after every C++ header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace demo_replay {

namespace {

namespace fs = std::filesystem;

// Frames the game may play on its way to a gate beyond the playback's own
// frames between the gates: the start, the restart the replay begins with,
// and the end after the last gate play frames of their own.
constexpr int kStartFrames = 3000;
constexpr int kGateSlackFrames = 600;
constexpr int kEndFrames = 1500;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

pid_t StartGame(const fs::path& folder, const std::string& deviceProfile) {
  const pid_t child = fork();
  if (child == 0) {
    // The gates' holder ignores the lease signal; the game starts as a
    // player's would.
    signal(SIGIO, SIG_DFL);
    if (chdir(folder.c_str()) != 0) _exit(120);
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // Each run keeps its own one-instance lock: runs on other X servers are
    // other machines.
    setenv("RURAZ_INSTANCE_LOCK_DIR", folder.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "audio.raw").c_str(), 1);
    if (deviceProfile.empty()) {
      unsetenv("RURAZ_GPU_PROFILE");
    } else {
      setenv("RURAZ_GPU_PROFILE", deviceProfile.c_str(), 1);
    }
    execl("./Game", "./Game", static_cast<char*>(nullptr));
    _exit(121);
  }
  return child;
}

namespace {

uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

unsigned long FindGameWindow(Display* display) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.width == kScreenWidth && attributes.height == kScreenHeight) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

namespace {

// The last X error: a window that went away between finding and reading it
// fails the read instead of ending the test program.
int gXError = 0;
int RecordXError(Display*, XErrorEvent* event) {
  gXError = event->error_code;
  return 0;
}

bool ReadWindow(Display* display, ::Window window, Picture& picture) {
  gXError = 0;
  XImage* image = XGetImage(display, window, 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || gXError != 0) {
    if (image != nullptr) XDestroyImage(image);
    return false;
  }
  picture.assign(static_cast<size_t>(kScreenWidth * kScreenHeight), 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture[static_cast<size_t>(y * kScreenWidth + x)] = (Channel(pixel, image->red_mask) << 16) |
                                                           (Channel(pixel, image->green_mask) << 8) |
                                                           Channel(pixel, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

// The game's window as it stands at a gate, found afresh each time: the game
// may have made its window again since the last gate. The game waits at the
// gate meanwhile; a loaded X server may take a while to show the window.
bool ReadGameWindow(Display* display, Picture& picture) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const ::Window window = FindGameWindow(display);
    if (window != 0 && ReadWindow(display, window, picture)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The gates, each a plain file under a write lease of the test's: the game's
// open of a gate waits until the test lets the lease go (or the system's
// lease time runs out, far beyond what a gate needs). The game opens only
// regular files, so a lease is what can hold it there.
class HeldGates {
 public:
  HeldGates() {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    // The system tells the holder of a lease that an open waits with SIGIO.
    sigaction(SIGIO, &ignored, &kept_);
  }
  ~HeldGates() {
    LetAllGo();
    sigaction(SIGIO, &kept_, nullptr);
  }
  HeldGates(const HeldGates&) = delete;
  HeldGates& operator=(const HeldGates&) = delete;

  bool Hold(const std::string& name, const fs::path& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    if (fcntl(descriptor, F_SETLEASE, F_WRLCK) != 0) {
      close(descriptor);
      return false;
    }
    leases_[name] = descriptor;
    return true;
  }

  void LetAllGo() {
    for (const auto& [name, descriptor] : leases_) close(descriptor);
    leases_.clear();
  }

  // Lets the game on once it waits at the gate. False when it never comes
  // to wait there.
  bool Open(const std::string& name, GameProgress& progress) {
    const auto lease = leases_.find(name);
    if (lease == leases_.end()) return false;
    const int descriptor = lease->second;
    const bool waited =
        progress.WaitWhileHeld([&] { return fcntl(descriptor, F_GETLEASE) != F_WRLCK; });
    close(descriptor);
    leases_.erase(lease);
    return waited;
  }

 private:
  std::map<std::string, int> leases_;
  struct sigaction kept_ {};
};

// The replay slot's save, as the game just wrote it, made to carry the inputs.
bool WriteReplayIntoSave(const fs::path& folder) {
  char name[32];
  std::snprintf(name, sizeof name, "Save/SaveData%.2d.sav", kReplaySlot);
  const fs::path path = folder / name;
  const std::vector<uint8_t> save =
      SaveWithReplay(ReadBytes(path), WriteReplayRecords(kSeed, ReplayInputs()));
  return !save.empty() && WriteFixtureBytes(path.string(), save);
}

uintmax_t FileSize(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

GameRunResult RunReplayDemo(const fs::path& folder, const std::string& deviceProfile) {
  GameRunResult result;
  fs::remove_all(folder);
  if (!WriteReplayDemo(folder.string())) {
    result.failure = "cannot write the demo into " + folder.string();
    return result;
  }
  fs::create_symlink(GAME_PROGRAM, folder / "Game");
  // As a player starts it: the setting asks for hardware; without a device
  // profile the library falls back to its software renderer.
  std::ofstream(folder / "Game.ini") << "[DEFAULT]\nSoftModeFlag=0\n";

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    result.failure = "no X display";
    return result;
  }
  XSetErrorHandler(&RecordXError);
  const fs::path gates = folder / kGateFolder;
  GameProgress progress(gates);
  HeldGates held;

  struct Stop {
    std::string name;
    int frameLimit;
  };
  std::vector<Stop> order = {{kStartGate, kStartFrames}};
  int previousFrame = 0;
  for (const Gate& gate : Gates()) {
    order.push_back({gate.name, gate.frame - previousFrame + kGateSlackFrames});
    previousFrame = gate.frame;
  }
  for (const Stop& stop : order) {
    if (!held.Hold(stop.name, gates / stop.name)) {
      result.failure = "cannot hold the gate " + stop.name + " (no file leases here?)";
      XCloseDisplay(display);
      return result;
    }
  }
  progress.Watch(StartGame(folder, deviceProfile));
  for (const Stop& stop : order) {
    const GameProgress::Outcome reached = progress.WaitForMark(stop.name, stop.frameLimit);
    if (reached != GameProgress::Outcome::kReached) {
      result.failure = "the game did not reach the gate " + stop.name + ": " +
                       progress.Describe(reached, stop.frameLimit);
      break;
    }
    result.framesAt[stop.name] = progress.Frames();
    result.audioBytes[stop.name] = FileSize(folder / "audio.raw");
    if (stop.name == kStartGate) {
      if (!WriteReplayIntoSave(folder)) {
        result.failure = "the replay slot's save is not as the game writes it";
        break;
      }
    } else {
      Picture picture;
      if (!ReadGameWindow(display, picture)) {
        result.failure = "cannot read the game's window at " + stop.name;
        break;
      }
      result.pictures[stop.name] = std::move(picture);
    }
    if (!held.Open(stop.name, progress)) {
      result.failure = "the game did not wait at the gate " + stop.name;
      break;
    }
  }
  if (result.failure.empty()) {
    const GameProgress::Outcome ended = progress.WaitForEnd(kEndFrames);
    if (ended != GameProgress::Outcome::kReached) {
      result.failure = "the game did not end: " + progress.Describe(ended, kEndFrames);
    }
  }
  // Asked to end first, so that its log is written; killed when it does not.
  held.LetAllGo();
  progress.Stop();
  result.framesAt["end"] = progress.Frames();
  XCloseDisplay(display);
  result.exitStatus = progress.ExitStatus();
  return result;
}

}  // namespace demo_replay
