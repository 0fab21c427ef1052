// The input method over SDL's text editing: the composition SDL reports
// becomes the input-method messages, and the IMM calls read it back. The
// desktop input method draws its own candidate window; no candidate list,
// open-status or composition-string setting is available here.
#pragma once

#include <SDL.h>

#include "platform/WinTypes.h"

namespace platform {

using HIMC = HANDLE;

constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_RESULTSTR = 0x0800;
constexpr WPARAM IMN_CLOSECANDIDATE = 4;
constexpr WPARAM IMN_CHANGECANDIDATE = 3;
constexpr WPARAM IMN_OPENCANDIDATE = 5;
constexpr WPARAM IMN_SETOPENSTATUS = 8;
constexpr WPARAM IMN_SETCANDIDATEPOS = 9;
constexpr WPARAM IMR_RECONVERTSTRING = 4;
constexpr DWORD NI_COMPOSITIONSTR = 0x15;
constexpr DWORD NI_SETCANDIDATE_PAGESTART = 0x16;
constexpr DWORD NI_SETCANDIDATE_PAGESIZE = 0x17;
constexpr DWORD CPS_CANCEL = 4;
constexpr DWORD SCS_SETSTR = 9;
constexpr DWORD SCS_SETRECONVERTSTRING = 0x10000;
constexpr DWORD SCS_QUERYRECONVERTSTRING = 0x20000;
constexpr BYTE ATTR_TARGET_CONVERTED = 1;

struct RECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
};

// The window's one input context.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// Null detaches the context: the input method takes no text until it is back.
HIMC ImmAssociateContext(HWND window, HIMC context);
// True while a composition runs.
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
// NI_COMPOSITIONSTR with CPS_CANCEL drops the composition (SDL's text input
// restarts); nothing else is done.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// The composition (cursor at its start, attribute 1 on the selected span,
// one clause) or the last result. Bytes, or the cursor position.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bytes);
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionBytes,
                              LPVOID reading, DWORD readingBytes);
DWORD ImmGetCandidateListW(HIMC context, DWORD index, void* list, DWORD bytes);

// SDL's editing and text events of the window; false for a text that is
// not part of a composition (it becomes WM_CHAR).
void TranslateTextEditing(HWND window, const char* utf8, int start, int length);
bool TranslateComposedText(HWND window, const char* utf8);
// Where the desktop input method shows its candidates (window coordinates).
void SetImeCandidateAnchor(HWND window, int x, int y, int height);

}  // namespace platform
