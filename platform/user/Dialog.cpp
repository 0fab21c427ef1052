/*
 * Modeless dialogs built from templates compiled into this file and drawn in software.
 * CreateDialogParamA looks up a numbered template and measures its font to turn dialog units into
 * pixels. It then creates the dialog and one child window per control, registers them in a locked
 * table by dialog handle, sends WM_INITDIALOG and paints. Control text, scroll positions and the
 * redraw flag live in that table, not in the windows; both window procedures look their records up
 * there. A dialog's record is removed and freed when its window gets WM_NCDESTROY. Rendering fills
 * a pixel buffer with faces, frames and gray-level glyphs, then copies it to the SDL window
 * surface.
 */
#include "platform/user/Dialog.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// An edit box that scrolls, a framed static text and a push button are the only kinds drawn or
// handled.
enum class ControlKind { kEdit, kStatic, kButton };

// One control of a dialog template; positions and sizes in dialog units.
struct ControlTemplate {
  int id;
  ControlKind kind;
  int x, y, width, height;
  // Points into the static template; creation copies it into the control's own text.
  const char16_t* text;
};

struct DialogTemplate {
  int resource;
  const char16_t* title;
  int width, height;
  int pointSize;
  const char16_t* face;
  std::vector<ControlTemplate> controls;
};

// The program's dialog resources.
const std::vector<DialogTemplate>& ProgramDialogs() {
  // Built on first use and never changed; FindTemplate matches resource numbers against it.
  static const std::vector<DialogTemplate> dialogs = {
      {103,
       u"デバッグウィンドウ",
       132,
       295,
       8,
       u"MS Shell Dlg",
       {{1001, ControlKind::kEdit, 0, 0, 132, 270, u""},
        {1003, ControlKind::kStatic, 0, 273, 94, 17, u" F3:デバッグウィンドウ切換"},
        {1005, ControlKind::kButton, 94, 274, 37, 18, u"ログ保存"}}},
  };
  return dialogs;
}

struct Control {
  int id = 0;
  ControlKind kind = ControlKind::kStatic;
  HWND window = nullptr;
  RECT rect{};  // client pixels of the dialog
  std::u16string text;
  int firstLine = 0;    // edit box: the line at the top
  int scrollX = 0;      // edit box: pixels scrolled right
};

struct Dialog {
  HWND window = nullptr;
  DLGPROC procedure = nullptr;
  std::vector<Control> controls;
  // Cleared by WM_SETREDRAW with 0; while false, Redraw skips painting, but WM_PAINT and creation
  // still draw.
  bool redraw = true;
  HFONT font = nullptr;
  // A memory DC holding the dialog font, used for every measurement and glyph.
  HDC dc = nullptr;
  // Fallbacks for when the font cannot be measured; creation replaces them with the font's height
  // and average width.
  int lineHeight = 13;
  int averageWidth = 6;
};

constexpr char16_t kDialogClass[] = u"RurazDialog";
constexpr char16_t kControlClass[] = u"RurazDialogControl";
constexpr int kWheelLines = 3;
// The last error for every failure of CreateDialogParamA, whatever its cause.
constexpr DWORD kResourceNameNotFound = 1814;
constexpr int kEditMargin = 2;
// Colours as 0xRRGGBB, matching the 32-bit RGB888 surface built in Render.
constexpr uint32_t kFaceColour = 0xF0F0F0;
constexpr uint32_t kEditColour = 0xFFFFFF;
constexpr uint32_t kTextColour = 0x000000;
constexpr uint32_t kShadowColour = 0xA0A0A0;

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
std::map<HWND, Dialog*>& Dialogs() {
  // Owns each record from creation until ForgetDialog deletes it.
  static std::map<HWND, Dialog*> dialogs;
  return dialogs;
}
HWND& FocusWindow() {
  static HWND focus = nullptr;
  return focus;
}

Dialog* DialogOf(HWND window) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto found = Dialogs().find(window);
  return found == Dialogs().end() ? nullptr : found->second;
}

// The dialog a control belongs to, and the control.
Control* ControlOf(HWND window, Dialog** owner) {
  std::lock_guard<std::mutex> hold(TableLock());
  // Searches every control of every dialog, so the cost grows with the total number of controls.
  for (auto& [handle, dialog] : Dialogs()) {
    for (Control& control : dialog->controls) {
      if (control.window == window) {
        if (owner != nullptr) *owner = dialog;
        return &control;
      }
    }
  }
  return nullptr;
}

// A CR LF pair, a lone CR or a lone LF each end a line. The result always has at least one entry:
// empty text is one empty line, and "a\r\nb\n" gives "a", "b" and "".
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (text[i] == u'\n' || text[i] == u'\r') {
      lines.emplace_back();
      continue;
    }
    lines.back() += text[i];
  }
  return lines;
}

int VisibleLines(const Dialog& dialog, const Control& edit) {
  // Example: a 50-pixel box less two 2-pixel margins leaves 46, which holds 3 lines of 13 pixels;
  // never fewer than 1.
  const int height = edit.rect.bottom - edit.rect.top - 2 * kEditMargin;
  return std::max(1, height / std::max(1, dialog.lineHeight));
}

int TextWidth(const Dialog& dialog, const std::u16string& line) {
  SIZE size{};
  // Empty lines and failed measurements count as width 0.
  if (line.empty() || !GetTextExtentPoint32W(dialog.dc, line.c_str(), static_cast<int>(line.size()),
                                             &size)) {
    return 0;
  }
  return size.cx;
}

// Keeps the edit box's scroll inside its text: the last line at the bottom at
// most, no further right than its widest line needs.
void ClampScroll(const Dialog& dialog, Control& edit) {
  const std::vector<std::u16string> lines = SplitLines(edit.text);
  // Example: 10 lines with 3 visible give 7 as the highest top line.
  const int lastTop = std::max(0, static_cast<int>(lines.size()) - VisibleLines(dialog, edit));
  edit.firstLine = std::clamp(edit.firstLine, 0, lastTop);
  int widest = 0;
  for (const std::u16string& line : lines) widest = std::max(widest, TextWidth(dialog, line));
  const int clientWidth = edit.rect.right - edit.rect.left - 2 * kEditMargin;
  // Text narrower than the box cannot scroll sideways at all.
  edit.scrollX = std::clamp(edit.scrollX, 0, std::max(0, widest - clientWidth));
}

// ---- drawing ----

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  // Rectangles are clipped to the canvas, so any part outside it is skipped.
  void Fill(const RECT& rect, uint32_t colour) {
    for (int y = std::max<int>(0, rect.top); y < std::min<int>(height, rect.bottom); ++y) {
      for (int x = std::max<int>(0, rect.left); x < std::min<int>(width, rect.right); ++x) {
        pixels[static_cast<size_t>(y) * width + x] = colour;
      }
    }
  }
  // Four one-pixel strips along the inside edges of the rectangle.
  void Frame(const RECT& rect, uint32_t colour) {
    Fill({rect.left, rect.top, rect.right, rect.top + 1}, colour);
    Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
  }
};

// Blends each 8-bit channel by level out of 64: white under black at 32 gives 0x7F7F7F.
uint32_t Mix(uint32_t under, uint32_t over, int level) {
  auto channel = [&](int shift) {
    const int a = static_cast<int>((under >> shift) & 0xFF);
    const int b = static_cast<int>((over >> shift) & 0xFF);
    return static_cast<uint32_t>((a * (64 - level) + b * level) / 64) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// Draws one line of text with its top-left at (x, y), clipped to the box.
void DrawLine(const Dialog& dialog, Canvas& canvas, const std::u16string& line, int x, int y,
              const RECT& clip) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dialog.dc, &metrics);
  // Value 1 with fraction 0 on the diagonal, so glyphs come out unscaled and upright.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  std::vector<uint8_t> bitmap;
  for (char16_t character : line) {
    GLYPHMETRICS glyph{};
    // The first call, with no buffer, returns the size needed; a glyph with no ink, such as a
    // space, returns 0 and only advances the pen.
    const DWORD size =
        GetGlyphOutlineW(dialog.dc, character, GGO_GRAY8_BITMAP, &glyph, 0, nullptr, &identity);
    if (size != GDI_ERROR && size > 0) {
      bitmap.assign(size, 0);
      GetGlyphOutlineW(dialog.dc, character, GGO_GRAY8_BITMAP, &glyph, size, bitmap.data(),
                       &identity);
      // Bitmap rows are padded to a multiple of 4 bytes: a 5-pixel-wide glyph has rows 8 bytes
      // apart.
      const int pitch = (static_cast<int>(glyph.gmBlackBoxX) + 3) & ~3;
      const int left = x + glyph.gmptGlyphOrigin.x;
      // The glyph origin is measured up from the baseline, so its top row is the line top plus the
      // ascent minus that height.
      const int top = y + metrics.tmAscent - glyph.gmptGlyphOrigin.y;
      for (int row = 0; row < static_cast<int>(glyph.gmBlackBoxY); ++row) {
        for (int column = 0; column < static_cast<int>(glyph.gmBlackBoxX); ++column) {
          const size_t at = static_cast<size_t>(row) * pitch + column;
          if (at >= bitmap.size()) continue;
          // Levels are capped at 64, the full weight Mix expects.
          const int level = std::min<int>(64, bitmap[at]);
          const int px = left + column;
          const int py = top + row;
          if (level == 0 || px < clip.left || px >= clip.right || py < clip.top ||
              py >= clip.bottom || px >= canvas.width || py >= canvas.height || px < 0 || py < 0) {
            continue;
          }
          uint32_t& pixel = canvas.pixels[static_cast<size_t>(py) * canvas.width + px];
          pixel = Mix(pixel, kTextColour, level);
        }
      }
    }
    x += glyph.gmCellIncX;
    // Stops once the pen passes the box, since nothing further right can show.
    if (x >= clip.right) break;
  }
}

void Render(Dialog& dialog) {
  SDL_Window* sdl = GetSdlWindow(dialog.window);
  // A dialog without an SDL window is not drawn.
  if (sdl == nullptr) return;
  RECT client{};
  GetClientRect(dialog.window, &client);
  Canvas canvas;
  canvas.width = client.right;
  canvas.height = client.bottom;
  if (canvas.width <= 0 || canvas.height <= 0) return;
  // The buffer is rebuilt from the face colour on every render; nothing carries over between
  // paints.
  canvas.pixels.assign(static_cast<size_t>(canvas.width) * canvas.height, kFaceColour);
  for (const Control& control : dialog.controls) {
    const RECT& box = control.rect;
    switch (control.kind) {
      case ControlKind::kEdit: {
        canvas.Fill(box, kEditColour);
        canvas.Frame(box, kShadowColour);
        const RECT inner{box.left + kEditMargin, box.top + kEditMargin, box.right - kEditMargin,
                         box.bottom - kEditMargin};
        const std::vector<std::u16string> lines = SplitLines(control.text);
        int y = inner.top;
        for (size_t i = static_cast<size_t>(control.firstLine);
             i < lines.size() && y < inner.bottom; ++i, y += dialog.lineHeight) {
          DrawLine(dialog, canvas, lines[i], inner.left - control.scrollX, y, inner);
        }
        break;
      }
      case ControlKind::kStatic:
        canvas.Frame(box, kShadowColour);
        DrawLine(dialog, canvas, control.text, box.left + 1, box.top + 1, box);
        break;
      case ControlKind::kButton: {
        canvas.Frame(box, kTextColour);
        const int width = TextWidth(dialog, control.text);
        // Centred: a 50-pixel text in a 56-pixel box starts 3 pixels in.
        DrawLine(dialog, canvas, control.text, box.left + (box.right - box.left - width) / 2,
                 box.top + (box.bottom - box.top - dialog.lineHeight) / 2, box);
        break;
      }
    }
  }
  // The surface wraps the canvas's pixels without copying them, and it is freed before the canvas
  // goes out of scope.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      canvas.pixels.data(), canvas.width, canvas.height, 32, canvas.width * 4,
      SDL_PIXELFORMAT_RGB888);
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (source != nullptr && target != nullptr) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(sdl);
  }
  if (source != nullptr) SDL_FreeSurface(source);
}

void Redraw(Dialog& dialog) {
  if (dialog.redraw) Render(dialog);
}

// ---- text in the narrow calls ----

// The program's narrow text is the game's code page, which need not be the
// platform's: text that is no UTF-8 is read as code page 932.
std::u16string NarrowToWide(const char* text) {
  if (text == nullptr) return {};
  const int length = static_cast<int>(std::char_traits<char>::length(text));
  if (length == 0) return {};
  UINT codePage = CP_UTF8;
  // MB_ERR_INVALID_CHARS makes the UTF-8 count fail on any invalid sequence, which switches to
  // code page 932; the conversion itself then runs without that flag.
  int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (size <= 0) {
    codePage = 932;
    size = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  }
  if (size <= 0) return {};
  std::u16string wide(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(codePage, 0, text, length, reinterpret_cast<LPWSTR>(wide.data()), size);
  return wide;
}

// Text read back through the narrow calls is UTF-8, whichever code page it was set in.
std::string WideToNarrow(const std::u16string& text) { return Utf16ToUtf8(text); }

// ---- window procedures ----

LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = nullptr;
  Control* control = ControlOf(window, &dialog);
  // A window of the control class that no dialog lists gets default handling.
  if (control == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      control->text = text != nullptr ? std::u16string(text) : std::u16string();
      // New text puts an edit box back at its top left.
      if (control->kind == ControlKind::kEdit) {
        control->firstLine = 0;
        control->scrollX = 0;
      }
      Redraw(*dialog);
      return TRUE;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(control->text.size());
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      // wParam counts units including the terminator: a size of 5 for a 10-unit text copies 4 and
      // returns 4.
      const size_t count = std::min(control->text.size(), static_cast<size_t>(wParam) - 1);
      std::copy_n(control->text.begin(), count, buffer);
      buffer[count] = u'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_SETREDRAW:
      // Applies to the whole dialog, not just this control; turning it back on repaints at once.
      dialog->redraw = wParam != 0;
      Redraw(*dialog);
      return 0;
    case EM_LINESCROLL:
      if (control->kind != ControlKind::kEdit) return FALSE;
      // wParam counts characters sideways, turned into pixels by the average width, and lParam
      // counts lines; ClampScroll then stops both at the ends of the text.
      control->scrollX += static_cast<int>(static_cast<intptr_t>(wParam)) * dialog->averageWidth;
      control->firstLine += static_cast<int>(lParam);
      ClampScroll(*dialog, *control);
      Redraw(*dialog);
      return TRUE;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

Control* ControlAt(Dialog& dialog, int x, int y) {
  for (Control& control : dialog.controls) {
    const RECT& box = control.rect;
    // The first control in template order that contains the point wins.
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return &control;
  }
  return nullptr;
}

Control* EditOf(Dialog& dialog) {
  for (Control& control : dialog.controls) {
    if (control.kind == ControlKind::kEdit) return &control;
  }
  return nullptr;
}

void ForgetDialog(Dialog* dialog) {
  {
    // Removed from the table first, so no later lookup finds a record being torn down. Then its
    // child windows, DC and font go, the focus is dropped if this dialog held it, and the record
    // is freed.
    std::lock_guard<std::mutex> hold(TableLock());
    Dialogs().erase(dialog->window);
  }
  for (Control& control : dialog->controls) DestroyWindow(control.window);
  if (dialog->dc != nullptr) DeleteDC(dialog->dc);
  if (dialog->font != nullptr) DeleteObject(dialog->font);
  if (FocusWindow() == dialog->window) FocusWindow() = nullptr;
  delete dialog;
}

LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = DialogOf(window);
  if (dialog == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN: {
      Control* control = ControlAt(*dialog, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (control != nullptr && control->kind == ControlKind::kButton) {
        // A press anywhere on a button reports BN_CLICKED with the button's id and window to the
        // dialog procedure.
        dialog->procedure(window, WM_COMMAND,
                          MAKEWPARAM(static_cast<WORD>(control->id), BN_CLICKED),
                          reinterpret_cast<LPARAM>(control->window));
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      Control* edit = EditOf(*dialog);
      if (edit == nullptr) return 0;
      const int delta = static_cast<SHORT>(HIWORD(wParam));
      // One notch of 120 scrolls three lines, up for a positive delta; a smaller delta, such as
      // 60, divides to 0 and does not scroll.
      SendMessageW(edit->window, EM_LINESCROLL, 0, -delta / WHEEL_DELTA * kWheelLines);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint and EndPaint validate the update region; the drawing itself goes through
      // Render.
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      Render(*dialog);
      return 0;
    }
    case WM_CLOSE:
      // The dialog procedure decides; a dialog is not destroyed by default.
      dialog->procedure(window, message, wParam, lParam);
      return 0;
    case WM_NCDESTROY:
      // The procedure sees the message before the record it may use is freed.
      dialog->procedure(window, message, wParam, lParam);
      ForgetDialog(dialog);
      return 0;
    default:
      // A non-zero answer from the dialog procedure means it handled the message.
      if (dialog->procedure(window, message, wParam, lParam) != 0) return TRUE;
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool RegisterClasses(HINSTANCE instance) {
  // Set after both classes register, so later calls skip registration.
  static bool registered = false;
  if (registered) return true;
  for (auto [name, procedure] : {std::pair{kDialogClass, &DialogProcedure},
                                 std::pair{kControlClass, &ControlProcedure}}) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(name);
    if (RegisterClassExW(&windowClass) == 0) return false;
  }
  registered = true;
  return true;
}

const DialogTemplate* FindTemplate(LPCSTR name) {
  // Only numbered templates exist; a named one is not found.
  if (!IS_INTRESOURCE(name)) return nullptr;
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  for (const DialogTemplate& dialog : ProgramDialogs()) {
    if (dialog.resource == id) return &dialog;
  }
  return nullptr;
}

}  // namespace

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM parameter) {
  const DialogTemplate* found = FindTemplate(templateName);
  // A missing template, a null procedure and a failed class registration all report 1814.
  if (found == nullptr || procedure == nullptr || !RegisterClasses(nullptr)) {
    SetLastError(kResourceNameNotFound);
    return nullptr;
  }
  auto* dialog = new Dialog;
  dialog->procedure = procedure;
  // Dialog units follow the template's font: a quarter of its average
  // character width across, an eighth of its height down.
  const int height = -(found->pointSize * LogicalDpi() + 36) / 72;
  dialog->font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             reinterpret_cast<LPCWSTR>(found->face));
  dialog->dc = CreateCompatibleDC(nullptr);
  if (dialog->dc != nullptr && dialog->font != nullptr) SelectObject(dialog->dc, dialog->font);
  TEXTMETRICW metrics{};
  if (dialog->dc != nullptr && GetTextMetricsW(dialog->dc, &metrics) && metrics.tmHeight > 0) {
    dialog->lineHeight = metrics.tmHeight;
    const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    if (GetTextExtentPoint32W(dialog->dc, reinterpret_cast<LPCWSTR>(alphabet.c_str()), 52, &size)) {
      // The alphabet's width divided by 52 and rounded: 312 pixels give (12 + 1) / 2 = 6.
      dialog->averageWidth = std::max<int>(1, (size.cx / 26 + 1) / 2);
    }
  }
  // With averageWidth 6 and lineHeight 13, the template's 132 x 295 units become 198 x 479 pixels.
  auto unitsX = [&](int units) { return units * dialog->averageWidth / 4; };
  auto unitsY = [&](int units) { return units * dialog->lineHeight / 8; };

  HWND window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kDialogClass),
                                reinterpret_cast<LPCWSTR>(found->title),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, unitsX(found->width),
                                unitsY(found->height), owner, nullptr, instance, nullptr);
  if (window == nullptr) {
    // The DC and font made above are released when the window cannot be created.
    if (dialog->dc != nullptr) DeleteDC(dialog->dc);
    if (dialog->font != nullptr) DeleteObject(dialog->font);
    delete dialog;
    return nullptr;
  }
  dialog->window = window;
  for (const ControlTemplate& item : found->controls) {
    Control control;
    control.id = item.id;
    control.kind = item.kind;
    // The text is stored here because the table does not hold this dialog yet, so messages the
    // control receives while it is created get default handling, not ControlProcedure.
    control.text = item.text;
    control.rect = {unitsX(item.x), unitsY(item.y), unitsX(item.x + item.width),
                    unitsY(item.y + item.height)};
    control.window = CreateWindowExW(
        0, reinterpret_cast<LPCWSTR>(kControlClass), reinterpret_cast<LPCWSTR>(item.text),
        WS_CHILD | WS_VISIBLE, control.rect.left, control.rect.top,
        control.rect.right - control.rect.left, control.rect.bottom - control.rect.top, window,
        nullptr, instance, nullptr);
    dialog->controls.push_back(control);
  }
  {
    std::lock_guard<std::mutex> hold(TableLock());
    // Registered only after every control exists, so GetDlgItem and the window procedures find the
    // dialog from WM_INITDIALOG on.
    Dialogs()[window] = dialog;
  }
  // The answer to WM_INITDIALOG is not used.
  procedure(window, WM_INITDIALOG, 0, parameter);
  Render(*dialog);
  return window;
}

HWND GetDlgItem(HWND dialog, int id) {
  Dialog* record = DialogOf(dialog);
  if (record == nullptr) return nullptr;
  for (const Control& control : record->controls) {
    if (control.id == id) return control.window;
  }
  return nullptr;
}

int GetScrollPos(HWND window, int bar) {
  Control* control = ControlOf(window, nullptr);
  if (control == nullptr || control->kind != ControlKind::kEdit) return 0;
  // SB_HORZ gives pixels and SB_VERT gives lines; other bars and windows that are not edit boxes
  // give 0.
  return bar == SB_HORZ ? control->scrollX : bar == SB_VERT ? control->firstLine : 0;
}

HWND SetFocus(HWND window) {
  HWND previous = FocusWindow();
  // A window that no longer exists leaves the focus unchanged and returns null.
  if (window != nullptr && !IsWindow(window)) return nullptr;
  FocusWindow() = window;
  // Dialogs and their controls only take the focus; any other window is also brought to the
  // foreground.
  if (window != nullptr && DialogOf(window) == nullptr && ControlOf(window, nullptr) == nullptr) {
    SetForegroundWindow(window);
  }
  return previous;
}

HWND GetFocus() { return FocusWindow(); }

BOOL IsDialogMessageW(HWND dialog, MSG* message) {
  if (message == nullptr || DialogOf(dialog) == nullptr) return FALSE;
  Dialog* owner = nullptr;
  // A message for the dialog or for one of its own controls is dispatched here, and TRUE tells the
  // caller not to dispatch it again.
  const bool ours = message->hwnd == dialog ||
                    (ControlOf(message->hwnd, &owner) != nullptr && owner->window == dialog);
  if (!ours) return FALSE;
  DispatchMessageW(message);
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, MSG* message) { return IsDialogMessageW(dialog, message); }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    const std::u16string wide = NarrowToWide(reinterpret_cast<const char*>(lParam));
    // The wide copy lives until SendMessageW returns, and the control copies the text before that.
    return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  if (message == WM_GETTEXT) {
    // Reads the whole text first, then copies at most wParam minus 1 bytes of its UTF-8 form into
    // the caller's buffer, followed by a terminator.
    const auto length = static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::u16string wide(length + 1, u'\0');
    SendMessageW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()));
    wide.resize(length);
    const std::string narrow = WideToNarrow(wide);
    auto* buffer = reinterpret_cast<char*>(lParam);
    // A null buffer or a zero size still queries the control, but returns 0 with nothing written.
    if (buffer == nullptr || wParam == 0) return 0;
    const size_t count = std::min(narrow.size(), static_cast<size_t>(wParam) - 1);
    std::copy_n(narrow.begin(), count, buffer);
    buffer[count] = '\0';
    return static_cast<LRESULT>(count);
  }
  return SendMessageW(window, message, wParam, lParam);
}

}  // namespace platform
