/*
 * Holds the main-window handle in an atomic that tests set; null until set.
 */
#include "MainWindowDouble.h"

#include <atomic>

#include "Window/Window.h"

namespace {
std::atomic<platform::HWND> mainWindow{nullptr};
}  // namespace

void SetMainWindowHwndDouble(platform::HWND window) { mainWindow = window; }

platform::HWND GetMainWindowHwnd() { return mainWindow; }
