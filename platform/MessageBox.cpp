#include "platform/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "platform/EndSignals.h"
#include "platform/Handles.h"
#include "platform/Paths.h"

namespace platform {
namespace {

std::mutex gHookMutex;
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

const char* ButtonLabel(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
  }
}

bool ButtonsOf(UINT type, std::vector<int>* buttons) {
  switch (type & 0xF) {
    case MB_OK: *buttons = {IDOK}; return true;
    case MB_OKCANCEL: *buttons = {IDOK, IDCANCEL}; return true;
    case MB_ABORTRETRYIGNORE: *buttons = {IDABORT, IDRETRY, IDIGNORE}; return true;
    case MB_YESNOCANCEL: *buttons = {IDYES, IDNO, IDCANCEL}; return true;
    case MB_YESNO: *buttons = {IDYES, IDNO}; return true;
    case MB_RETRYCANCEL: *buttons = {IDRETRY, IDCANCEL}; return true;
    default: return false;
  }
}

// Closing the box without a button: Cancel where there is one, OK for a lone OK.
int AnswerWhenClosed(const MessageBoxRecord& record) {
  for (int answer : record.buttons) {
    if (answer == IDCANCEL) return IDCANCEL;
  }
  if (record.buttons.size() == 1) return record.buttons.front();
  return record.defaultButton;
}

int ShowDialog(const MessageBoxRecord& record) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  int escape = AnswerWhenClosed(record);
  for (int answer : record.buttons) {
    Uint32 flags = 0;
    if (answer == record.defaultButton) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (answer == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(SDL_MessageBoxButtonData{flags, answer, ButtonLabel(answer)});
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  UINT icon = record.type & 0xF0;
  if (icon == MB_ICONERROR) {
    flags |= SDL_MESSAGEBOX_ERROR;
  } else if (icon == MB_ICONWARNING) {
    flags |= SDL_MESSAGEBOX_WARNING;
  } else if (icon != 0) {
    flags |= SDL_MESSAGEBOX_INFORMATION;
  }
  SDL_MessageBoxData data{flags,
                          nullptr,
                          record.caption.c_str(),
                          record.text.c_str(),
                          static_cast<int>(buttons.size()),
                          buttons.data(),
                          nullptr};
  int pressed = -1;
  int shown = -1;
  bool closedByEnd = false;
  {
    // SDL shows the box from a process of its own and waits for it.
    EndSignalBox up;
    if (!up.Closed()) shown = SDL_ShowMessageBox(&data, &pressed);
    closedByEnd = shown != 0 && up.Closed();
  }
  // Not seen by the player (no display to show it on, or the program was
  // asked to end): the message must not be lost.
  if (shown != 0) std::fprintf(stderr, "%s: %s\n", record.caption.c_str(), record.text.c_str());
  // Asked to end, the box goes as if the player closed it; without a display
  // the program goes on as if Enter had been pressed.
  if (closedByEnd) return escape;
  if (shown != 0) return record.defaultButton;
  return pressed < 0 ? escape : pressed;
}

int Show(std::string caption, std::string text, UINT type) {
  MessageBoxRecord record;
  if (!ButtonsOf(type, &record.buttons)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  record.caption = std::move(caption);
  record.text = std::move(text);
  record.type = type;
  size_t defaultIndex = (type >> 8) & 0xF;
  record.defaultButton =
      record.buttons[defaultIndex < record.buttons.size() ? defaultIndex : 0];
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = Hook();
  }
  return hook ? hook(record) : ShowDialog(record);
}

}  // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  // The platform's caption when none is given.
  std::string captionText = caption == nullptr ? "Error" : Utf16ToUtf8(caption);
  return Show(std::move(captionText), WideText(text), type);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return Show(caption == nullptr ? "Error" : caption, text == nullptr ? "" : text, type);
}

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  Hook() = std::move(hook);
}

}  // namespace platform
