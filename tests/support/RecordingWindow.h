// A window of the stand-in whose procedure records every message it gets and
// then lets the default procedure handle it, for tests of the window stand-in
// and of code that talks to windows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/UserTypes.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"
#include "tests/support/SdlEvents.h"

struct RecordedMessage {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

class RecordingWindow {
 public:
  // A visible (or hidden) window of its own class, at the given place.
  explicit RecordingWindow(platform::DWORD style = platform::WS_POPUP, int x = 10, int y = 20,
                           int width = 64, int height = 48, bool visible = true) {
    sdl_events::UseHeadlessVideo();
    className_ = u"RecordingWindow";
    for (char digit : std::to_string(Count()++)) className_ += static_cast<char16_t>(digit);
    platform::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = className_.c_str();
    platform::RegisterClassExW(&windowClass);
    window_ = platform::CreateWindowExW(0, className_.c_str(), u"recording", style, x, y, width,
                                        height, nullptr, nullptr, nullptr, nullptr);
    if (window_ != nullptr && visible) platform::ShowWindow(window_, platform::SW_SHOW);
    Messages().clear();
  }
  ~RecordingWindow() {
    if (platform::IsWindow(window_)) platform::DestroyWindow(window_);
    platform::UnregisterClassW(className_.c_str(), nullptr);
    Log().erase(window_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  platform::HWND get() const { return window_; }
  std::vector<RecordedMessage>& Messages() { return Log()[window_]; }
  const std::u16string& className() const { return className_; }

  // Messages of one kind, in arrival order.
  std::vector<RecordedMessage> Of(platform::UINT message) {
    std::vector<RecordedMessage> found;
    for (const RecordedMessage& entry : Messages()) {
      if (entry.message == message) found.push_back(entry);
    }
    return found;
  }

  // Takes and dispatches what the calling thread's queue holds now.
  static int Pump() {
    platform::MSG message{};
    int count = 0;
    while (platform::PeekMessageW(&message, nullptr, 0, 0, platform::PM_REMOVE)) {
      if (message.message == platform::WM_QUIT) break;
      platform::TranslateMessage(&message);
      platform::DispatchMessageW(&message);
      ++count;
    }
    return count;
  }

 private:
  static std::map<platform::HWND, std::vector<RecordedMessage>>& Log() {
    static std::map<platform::HWND, std::vector<RecordedMessage>> log;
    return log;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  static platform::LRESULT Procedure(platform::HWND window, platform::UINT message,
                                     platform::WPARAM wParam, platform::LPARAM lParam) {
    Log()[window].push_back({message, wParam, lParam});
    return platform::DefWindowProcW(window, message, wParam, lParam);
  }

  std::u16string className_;
  platform::HWND window_ = nullptr;
};
