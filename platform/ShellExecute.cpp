#include "platform/ShellExecute.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Paths.h"

extern char** environ;

namespace platform {
namespace {

constexpr intptr_t kStarted = 42;

HINSTANCE Result(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

// A desktop session is there to show what xdg-open opens; the headless video
// drivers of tests and servers have none.
bool DesktopDisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    return false;
  }
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The desktop's opener, only from the system's folders: a PATH with "." or an
// empty entry would otherwise find a game's own "xdg-open" first.
constexpr const char* kOpeners[] = {"/usr/bin/xdg-open", "/bin/xdg-open"};

// Starts the program (never searched for) and reaps it when it ends, so no
// finished child lingers.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int status = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return false;
  std::thread([child] {
    int ignored = 0;
    waitpid(child, &ignored, 0);
  }).detach();
  return true;
}

// The folder a started process begins in; empty keeps ours.
std::string WorkFolder(const std::string& folder) {
  return folder.empty() ? std::string() : ResolvePath(folder).path;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
      current += '"';
      inArgument = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (file == nullptr || file[0] == '\0') return Result(SE_ERR_FNF);
  const ResolvedPath path = ResolvePath(file);
  struct stat info {};
  if (!path.exists || stat(path.path.c_str(), &info) != 0) return Result(SE_ERR_FNF);
  if (!DesktopDisplay()) return Result(kStarted);
  // The opener starts in the root folder, never the game's: programs it looks
  // up through a PATH with relative entries are then not the game's either.
  char* absolute = realpath(path.path.c_str(), nullptr);
  if (absolute == nullptr) return Result(SE_ERR_FNF);
  const std::string target = absolute;
  std::free(absolute);
  for (const char* opener : kOpeners) {
    if (access(opener, X_OK) == 0) {
      return Result(Spawn(opener, {opener, target}, "/") ? kStarted : SE_ERR_NOASSOC);
    }
  }
  return Result(SE_ERR_NOASSOC);
}

bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& folder) {
  const ResolvedPath path = ResolvePath(program);
  struct stat info {};
  if (!path.exists || stat(path.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::vector<std::string> arguments{path.path};
  for (std::string& argument : SplitCommandLine(parameters)) arguments.push_back(std::move(argument));
  return Spawn(path.path, arguments, WorkFolder(folder));
}

}  // namespace platform
