// The input method: its use for the window, the composition its messages
// carry, the restart after activation, the composition and candidate list
// drawn beside the active key input, and the text-services sink.
#include "Window/Ime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShapeDraw.h"
#include "Main/Log.h"
#include "Main/Memory.h"
#include "Window/KeyInput.h"
#include "Window/TextInput.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "Windows/MessagePump.h"
#include "platform/com/TextServices.h"
#include "platform/user/Ime.h"
#include "platform/user/Messages.h"

namespace {

using platform::HIMC;

// Shorthand for the shared text-input record used throughout this file.
TextInputStateData& S() { return TextInputState; }

// The input-method entries of the platform function table, typed.
template <typename Function>
Function Entry(platform::FARPROC entry) {
  // A missing table entry stays null, and every wrapper below checks for null, so input-method
  // calls are skipped where the entries are absent.
  return reinterpret_cast<Function>(entry);
}

// Null when the function or the main window is missing. Every context obtained here is handed back
// through Release.
HIMC Context() {
  auto get = Entry<decltype(&platform::ImmGetContext)>(gApiTable.ImmGetContext);
  return get != nullptr && WindowSettings.mainWindow != nullptr ? get(WindowSettings.mainWindow) : nullptr;
}

void Release(HIMC context) {
  auto release = Entry<decltype(&platform::ImmReleaseContext)>(gApiTable.ImmReleaseContext);
  if (release != nullptr && context != nullptr) release(WindowSettings.mainWindow, context);
}

// Returns 0 when the function or the context is missing, which callers treat as an empty string.
platform::LONG CompositionString(HIMC context, platform::DWORD index, void* buffer, platform::DWORD bytes) {
  auto read = Entry<decltype(&platform::ImmGetCompositionStringW)>(gApiTable.ImmGetCompositionStringW);
  return read != nullptr && context != nullptr ? read(context, index, buffer, bytes) : 0;
}

void Notify(HIMC context, platform::DWORD action, platform::DWORD index, platform::DWORD value) {
  auto notify = Entry<decltype(&platform::ImmNotifyIME)>(gApiTable.ImmNotifyIME);
  if (notify != nullptr && context != nullptr) notify(context, action, index, value);
}

void SetOpen(HIMC context, platform::BOOL open) {
  auto set = Entry<decltype(&platform::ImmSetOpenStatus)>(gApiTable.ImmSetOpenStatus);
  if (set != nullptr && context != nullptr) set(context, open);
}

platform::BOOL SetCompositionString(HIMC context, platform::DWORD index, void* data, platform::DWORD bytes) {
  auto set = Entry<decltype(&platform::ImmSetCompositionStringW)>(gApiTable.ImmSetCompositionStringW);
  return set != nullptr && context != nullptr ? set(context, index, data, bytes, nullptr, 0) : 0;
}

HIMC Associate(HIMC context) {
  auto associate = Entry<decltype(&platform::ImmAssociateContext)>(gApiTable.ImmAssociateContext);
  return associate != nullptr ? associate(WindowSettings.mainWindow, context) : nullptr;
}

platform::LRESULT DefaultProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
  return CallApi(gApiTable.DefWindowProcW, platform::LRESULT{0}, window, message, wParam, lParam);
}

// Clauses and attributes are emptied by resetting their counts, not by clearing their arrays.
void ClearComposition() {
  std::fill(std::begin(S().composition), std::end(S().composition), u'\0');
  S().composing = 0;
  S().compositionCursor = 0;
  S().clauseCount = 0;
  S().attributeLength = 0;
}

void FreeCandidateList() {
  if (S().candidateList != nullptr) TrackedFree(S().candidateList);
  S().candidateList = nullptr;
}

// Copies the current composition into the record, at most kCompositionUnits units. The byte count
// is halved to units and clamped, so a negative error result leaves an empty string. Everything
// after the last unit, up to and including index kCompositionUnits, is zeroed, so the text always
// ends.
void ReadComposition(HIMC context) {
  char16_t* text = S().composition;
  // The string keeps room for its terminator.
  const platform::LONG bytes = CompositionString(context, platform::GCS_COMPSTR, text, kCompositionUnits * 2);
  const int units = std::clamp(static_cast<int>(bytes) / 2, 0, kCompositionUnits);
  std::fill(text + units, text + kCompositionUnits + 1, u'\0');
}

constexpr char16_t kCandidateMemoryError[] =
    u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )";
// The formatting writer ends the line.
constexpr char16_t kCandidateReadError[] = u"漢字変換候補の取得に失敗しました  BufSize:%d";

// Reads the IMM candidate list in two calls: the first, with no buffer, returns the size, and the
// second fills a tracked allocation. The old list is freed first, so after any failure
// candidateList stays null.
void ReadImmCandidateList(HIMC context) {
  auto read = Entry<decltype(&platform::ImmGetCandidateListW)>(gApiTable.ImmGetCandidateListW);
  if (read == nullptr || context == nullptr) return;
  const platform::DWORD size = read(context, 0, nullptr, 0);
  FreeCandidateList();
  if (size == 0) {
    LogFormatUtf16(kCandidateReadError, 0);
    return;
  }
  auto* list = static_cast<uint8_t*>(TrackedAlloc(size, __FILE__, __LINE__));
  if (list == nullptr) {
    // Dropped with its log line rather than ending the program.
    LogFormatUtf16(kCandidateMemoryError, static_cast<int>(size));
    return;
  }
  if (read(context, 0, list, size) == 0) {
    LogFormatUtf16(kCandidateReadError, static_cast<int>(size));
    TrackedFree(list);
    return;
  }
  S().candidateList = list;
}

// Reads the 32-bit field at the given index, four bytes per field, through memcpy so no alignment
// is assumed. As in the IMM candidate list layout, fields 0, 2 and 3 are the size, count and
// selection, and the string offsets start at field 6.
uint32_t ListField(const uint8_t* list, int index) {
  uint32_t value;
  std::memcpy(&value, list + 4 * index, 4);
  return value;
}

// The candidate string at the index of the list, checked against its size.
std::u16string Candidate(const uint8_t* list, uint32_t index) {
  // The 24-byte header plus four bytes per offset must fit in the stated size; a list of 3
  // candidates needs at least 36 bytes.
  const uint32_t size = ListField(list, 0);
  const uint32_t count = ListField(list, 2);
  if (index >= count || 24 + 4 * static_cast<uint64_t>(count) > size) return {};
  const uint32_t offset = ListField(list, 6 + static_cast<int>(index));
  std::u16string text;
  // Units are read up to a zero or the end of the list, so a string without a terminator, or an
  // offset past the size, gives a short or empty result.
  for (uint64_t at = offset; at + 2 <= size; at += 2) {
    char16_t unit;
    std::memcpy(&unit, list + at, 2);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

std::atomic<int> gPumping{0};

void HandleNotify(platform::HWND window, platform::WPARAM kind, platform::LPARAM lParam) {
  switch (kind) {
    // The IMM list is read only when no text-services thread manager is in use; otherwise the
    // element sink supplies the candidates.
    case platform::IMN_CHANGECANDIDATE:
    case platform::IMN_OPENCANDIDATE:
    case platform::IMN_SETCANDIDATEPOS:
      if (S().threadManager == nullptr) {
        const HIMC context = Context();
        ReadImmCandidateList(context);
        Release(context);
      }
      return;
    case platform::IMN_CLOSECANDIDATE: FreeCandidateList(); return;
    case platform::IMN_SETOPENSTATUS: {
      // Pumping below can deliver another open-status notice; this flag makes that nested notice
      // return at once.
      if (S().inSetOpenStatus != 0) return;
      S().inSetOpenStatus = 1;
      DefaultProcedure(window, platform::WM_IME_NOTIFY, kind, lParam);
      // Messages the change brings are taken for 2 ms before the status is read.
      platform::LARGE_INTEGER frequency{};
      platform::LARGE_INTEGER start{};
      platform::LARGE_INTEGER now{};
      CallApi(gApiTable.QueryPerformanceFrequency, platform::BOOL{0}, &frequency);
      CallApi(gApiTable.QueryPerformanceCounter, platform::BOOL{0}, &start);
      // A bounded number of rounds as well, for a clock that does not move.
      for (int round = 0; round < 10000; ++round) {
        PumpMessagesUnlocked();
        CallApi(gApiTable.QueryPerformanceCounter, platform::BOOL{0}, &now);
        // The pump ends after 2 ms, tested as (now - start) * 1000 >= 2 * frequency; with a
        // frequency of 10,000,000 that is 20,000 ticks. A frequency of zero or less ends it after
        // one round.
        if (frequency.QuadPart <= 0 || (now.QuadPart - start.QuadPart) * 1000 >= 2 * frequency.QuadPart) break;
      }
      const HIMC context = Context();
      auto open = Entry<decltype(&platform::ImmGetOpenStatus)>(gApiTable.ImmGetOpenStatus);
      // The status is read after the pump, so it reflects what the change brought.
      S().imeOpen = open != nullptr && context != nullptr && open(context) != 0 ? 1 : 0;
      Release(context);
      S().inSetOpenStatus = 0;
      return;
    }
    default: DefaultProcedure(window, platform::WM_IME_NOTIFY, kind, lParam); return;
  }
}

// Each flag in lParam marks one part of the composition that changed, and each part is read on its
// own.
void HandleComposition(platform::LPARAM flags) {
  const HIMC context = Context();
  if ((flags & platform::GCS_COMPSTR) != 0) ReadComposition(context);
  if ((flags & platform::GCS_RESULTSTR) != 0) {
    // The result string is sized first and then read, and each of its units is stocked as typed
    // input. After that the composition is read again and the candidate list is dropped.
    const platform::LONG bytes = CompositionString(context, platform::GCS_RESULTSTR, nullptr, 0);
    if (bytes > 0) {
      std::u16string result(static_cast<size_t>(bytes) / 2, u'\0');
      CompositionString(context, platform::GCS_RESULTSTR, result.data(), static_cast<platform::DWORD>(bytes));
      for (char16_t unit : result) StockInputChar(unit);
    }
    ReadComposition(context);
    FreeCandidateList();
  }
  if ((flags & platform::GCS_CURSORPOS) != 0) {
    const platform::LONG position = CompositionString(context, platform::GCS_CURSORPOS, nullptr, 0);
    // The cursor arrives in UTF-16 units and is stored as a character count, so a surrogate pair
    // before it counts once. A negative position is taken as 0.
    S().compositionCursor = CountCharsInUnits(S().composition, std::max<int>(position, 0));
  }
  if ((flags & platform::GCS_COMPCLAUSE) != 0) {
    const platform::LONG bytes =
        CompositionString(context, platform::GCS_COMPCLAUSE, S().clauses, sizeof(S().clauses));
    // Clause boundaries are 32-bit values, so the byte count divided by 4 gives the count, clamped
    // to what the array holds.
    S().clauseCount = std::clamp(static_cast<int>(bytes), 0, static_cast<int>(sizeof(S().clauses))) / 4;
  }
  if ((flags & platform::GCS_COMPATTR) != 0) {
    const platform::LONG bytes =
        CompositionString(context, platform::GCS_COMPATTR, S().attributes, sizeof(S().attributes));
    // Attributes take one byte per unit, so the byte count is their length.
    S().attributeLength = std::clamp(static_cast<int>(bytes), 0, static_cast<int>(sizeof(S().attributes)));
  }
  Release(context);
}

// Answers the input method's request for reconversion text from the active key input; other
// requests, or no active input, go to the default procedure. The text offered is the selection, or
// the whole text when nothing is selected.
platform::LRESULT HandleReconvert(platform::HWND window, platform::WPARAM wParam, platform::LPARAM lParam) {
  KeyInputHandle* r = S().active != -1 ? GetKeyInputRecord(S().active) : nullptr;
  if (wParam != platform::IMR_RECONVERTSTRING || r == nullptr) {
    DefaultProcedure(window, platform::WM_IME_REQUEST, wParam, lParam);
    return 0;
  }
  const bool selected = r->selectionAnchor != -1 && r->selectionAnchor != r->selectionEnd;
  // Ranges are clamped to the text.
  const int start = selected ? std::clamp(std::min(r->selectionAnchor, r->selectionEnd), 0, r->length) : 0;
  const int end = selected ? std::clamp(std::max(r->selectionAnchor, r->selectionEnd), 0, r->length) : r->length;
  const int units = end - start;
  // Size query: a 32-byte header, the units and a terminating unit, so 5 units need 44 bytes.
  if (lParam == 0) return 2 * units + 34;
  auto* request = reinterpret_cast<platform::RECONVERTSTRING*>(lParam);
  request->dwStrLen = static_cast<platform::DWORD>(units);
  // The text is placed right after the 32-byte header.
  request->dwStrOffset = 32;
  request->dwCompStrOffset = selected ? 0 : static_cast<platform::DWORD>(2 * std::min(r->cursor, r->length));
  request->dwCompStrLen = static_cast<platform::DWORD>(selected ? units : r->length);
  request->dwTargetStrLen = 0;
  request->dwTargetStrOffset = 0;
  auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(request) + 32);
  std::memcpy(text, r->text + start, static_cast<size_t>(units) * 2);
  text[units] = 0;
  const HIMC context = Context();
  // The size is taken from the request the caller filled in.
  const platform::DWORD size = static_cast<platform::DWORD>(request->dwSize);
  // The string is set only when the input method accepts the query; if either call is refused, the
  // input is left unchanged.
  if (SetCompositionString(context, platform::SCS_QUERYRECONVERTSTRING, request, size) != 0 &&
      SetCompositionString(context, platform::SCS_SETRECONVERTSTRING, request, size) != 0) {
    if (!selected) {
      // With no selection, the range the input method settled on becomes the selection, so the
      // deletion below removes just that range.
      const int from = std::clamp(static_cast<int>(request->dwCompStrOffset / 2), 0, r->length);
      r->selectionAnchor = from;
      r->selectionEnd = std::clamp(from + static_cast<int>(request->dwCompStrLen), 0, r->length);
      r->cursor = from;
    }
    // The input method sends the reconverted text back as typed text.
    DeleteKeyInputSelection(r);
  }
  Release(context);
  return 0;
}

// ---- The text-services sink ----------------------------------------------------

}  // namespace

namespace RuRaz {

// A text-services sink that keeps candidate lists for the library to draw itself. It counts its
// own references, starting at 1, and deletes itself when Release reaches 0. Its destructor is
// private, so nothing else can delete it.
class VE_DEZazuzidAdor final : public platform::ITfUIElementSink {
 public:
  explicit VE_DEZazuzidAdor(platform::ITfUIElementMgr* manager) : manager_(manager) {}

  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    if (object == nullptr) return platform::E_INVALIDARG;
    if (platform::IsEqualGUID(iid, platform::IID_IUnknown) ||
        platform::IsEqualGUID(iid, platform::IID_ITfUIElementSink)) {
      *object = static_cast<platform::ITfUIElementSink*>(this);
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return static_cast<platform::ULONG>(++references_); }
  platform::ULONG Release() override {
    const int left = --references_;
    if (left == 0) delete this;
    return static_cast<platform::ULONG>(left);
  }
  platform::HRESULT BeginUIElement(platform::DWORD id, platform::BOOL* show) override {
    platform::ITfUIElement* element = Find(id);
    if (element == nullptr) return platform::E_INVALIDARG;
    // The library draws the candidates itself.
    if (show != nullptr) *show = 0;
    // candidateElementsOpen counts candidate elements begun and not yet ended, so the list is
    // freed only when the last one ends.
    if (platform::ITfCandidateListUIElement* list = AsCandidates(element)) {
      ++TextInputState.candidateElementsOpen;
      ReadTsfCandidateList(list);
      list->Release();
    }
    // Find and AsCandidates each return a reference, and both are released on every path.
    element->Release();
    return platform::S_OK;
  }
  platform::HRESULT UpdateUIElement(platform::DWORD id) override {
    platform::ITfUIElement* element = Find(id);
    if (element == nullptr) return platform::E_INVALIDARG;
    if (platform::ITfCandidateListUIElement* list = AsCandidates(element)) {
      ReadTsfCandidateList(list);
      list->Release();
    }
    element->Release();
    return platform::S_OK;
  }
  platform::HRESULT EndUIElement(platform::DWORD id) override {
    platform::ITfUIElement* element = Find(id);
    if (element == nullptr) return platform::E_INVALIDARG;
    if (platform::ITfCandidateListUIElement* list = AsCandidates(element)) {
      // A count that would fall below zero, from an end without a begin, is held at zero.
      if (--TextInputState.candidateElementsOpen <= 0) {
        TextInputState.candidateElementsOpen = 0;
        FreeCandidateList();
      }
      list->Release();
    }
    element->Release();
    return platform::S_OK;
  }

 private:
  ~VE_DEZazuzidAdor() = default;

  // Null when there is no manager or the element is not found; callers answer that with
  // E_INVALIDARG.
  platform::ITfUIElement* Find(platform::DWORD id) {
    platform::ITfUIElement* element = nullptr;
    if (manager_ == nullptr || manager_->GetUIElement(id, &element) != platform::S_OK) return nullptr;
    return element;
  }
  static platform::ITfCandidateListUIElement* AsCandidates(platform::ITfUIElement* element) {
    void* list = nullptr;
    if (element->QueryInterface(platform::IID_ITfCandidateListUIElement, &list) != platform::S_OK) return nullptr;
    return static_cast<platform::ITfCandidateListUIElement*>(list);
  }

  platform::ITfUIElementMgr* manager_;
  int references_ = 1;
};

}  // namespace RuRaz

// The sink starts with one reference, which the caller owns.
platform::IUnknown* CreateImeElementSink(platform::ITfUIElementMgr* manager) {
  return new RuRaz::VE_DEZazuzidAdor(manager);
}

// Builds a candidate list in the same layout the IMM gives, so the drawing code reads both kinds
// alike. If the selection or count cannot be read, or the count is 0, an empty list is built. A
// string that cannot be read is kept as empty so the indices still line up. Returns -1 when the
// block cannot be allocated, else 0.
int ReadTsfCandidateList(platform::ITfCandidateListUIElement* element) {
  FreeCandidateList();
  platform::UINT selection = 0;
  platform::UINT count = 0;
  const bool known = element != nullptr && element->GetSelection(&selection) == platform::S_OK &&
                     element->GetCount(&count) == platform::S_OK && count != 0;
  std::vector<std::u16string> strings;
  if (known) {
    for (platform::UINT i = 0; i < count; ++i) {
      platform::BSTR text = nullptr;
      std::u16string kept;
      if (element->GetString(i, &text) == platform::S_OK && text != nullptr) kept = text;
      platform::SysFreeString(text);
      strings.push_back(std::move(kept));
    }
  } else {
    selection = count = 0;
  }
  // The size is a six-field header, one offset per string, and each string with its terminator.
  // For "ab" and "c" it is 24 + 8 + 6 + 4 = 42, with offsets 32 and 38.
  uint64_t size = 24 + 4 * static_cast<uint64_t>(strings.size());
  for (const std::u16string& text : strings) size += (text.size() + 1) * 2;
  // Sizes above 0x7FFFFFFF are refused, so the size fits both the int that is logged and the
  // 32-bit header field.
  auto* list = size <= 0x7FFFFFFF ? static_cast<uint8_t*>(TrackedAlloc(size, __FILE__, __LINE__)) : nullptr;
  if (list == nullptr) {
    LogFormatUtf16(kCandidateMemoryError, static_cast<int>(size));
    return -1;
  }
  std::memset(list, 0, size);
  // Style, page start and page size are left 0.
  const uint32_t header[6] = {static_cast<uint32_t>(size), 0, static_cast<uint32_t>(strings.size()), selection, 0, 0};
  std::memcpy(list, header, sizeof(header));
  uint32_t at = 24 + 4 * static_cast<uint32_t>(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    std::memcpy(list + 24 + 4 * i, &at, 4);
    std::memcpy(list + at, strings[i].data(), strings[i].size() * 2);
    at += static_cast<uint32_t>((strings[i].size() + 1) * 2);
  }
  S().candidateList = list;
  return 0;
}

int IsImeInUse() { return S().imeInUse; }
int IsImeOpen() { return S().imeOpen; }
int IsImeComposing() { return S().composing; }
int GetImeUseFlag() { return S().imeUseFlag; }

// The restart runs at the next RunImeRestartSequence; setting the step again before then still
// runs it only once.
int SetImeRestartPending() {
  S().restartStep = 1;
  return 0;
}

int SetImeUseFlag(int flag) {
  S().imeUseFlag = flag;
  return RefreshImeState(0);
}

// The input method is wanted when the application flag is set or the active key input allows it.
// Without force, an unchanged state does nothing. Turning it off detaches the window's context,
// keeps it to attach again when it is turned back on, and empties the composition and candidates.
int RefreshImeState(int force) {
  TextInputStateData& s = S();
  const int wanted = s.imeUseFlag != 0 || s.activeAllowsIme != 0 ? 1 : 0;
  if (force == 0 && s.imeInUse == wanted) return 0;
  if (WindowSettings.mainWindow != nullptr) {
    CallApi(gApiTable.WINNLSEnableIME, platform::BOOL{0}, WindowSettings.mainWindow, wanted);
  }
  s.imeInUse = wanted;
  if (wanted == 0) {
    if (gApiTable.ImmAssociateContext != nullptr && WindowSettings.mainWindow != nullptr) {
      const HIMC previous = Associate(nullptr);
      // Only a previous context that is not null replaces the kept one, so a second detach does
      // not lose it.
      if (previous != nullptr) s.detachedContext = previous;
    }
    FreeCandidateList();
    ClearComposition();
  } else if (gApiTable.ImmAssociateContext != nullptr && WindowSettings.mainWindow != nullptr &&
             s.detachedContext != nullptr) {
    Associate(static_cast<HIMC>(s.detachedContext));
  }
  return 0;
}

// The local composition is emptied at once rather than after the input method's messages arrive.
int CancelImeComposition() {
  const HIMC context = Context();
  Notify(context, platform::NI_COMPOSITIONSTR, platform::CPS_CANCEL, 0);
  Release(context);
  std::fill(std::begin(S().composition), std::end(S().composition), u'\0');
  return 0;
}

// Runs once per SetImeRestartPending. It saves the composition, cancels it, closes and reopens the
// input method, and then sets the saved string back, so a composition in progress is carried over
// the restart.
int RunImeRestartSequence() {
  TextInputStateData& s = S();
  if (s.restartStep == 0) return 0;
  s.restartStep = 0;
  const HIMC context = Context();
  const platform::LONG bytes =
      CompositionString(context, platform::GCS_COMPSTR, s.savedComposition, kCompositionUnits * 2);
  const int units = std::clamp(static_cast<int>(bytes) / 2, 0, kCompositionUnits);
  s.savedComposition[units] = 0;
  std::fill(std::begin(s.composition), std::end(s.composition), u'\0');
  Notify(context, platform::NI_COMPOSITIONSTR, platform::CPS_CANCEL, 0);
  SetOpen(context, 0);
  SetOpen(context, 1);
  SetOpen(context, 1);
  // The length counts the terminator: 3 saved units give 8 bytes.
  SetCompositionString(context, platform::SCS_SETSTR, s.savedComposition,
                       static_cast<platform::DWORD>((units + 1) * 2));
  Release(context);
  return 0;
}

// Resets the text-input record but carries over the use flag, the in-use state and the detached
// context, so restarting the buffer keeps the input method as it was.
int StartTextInputBuffer() {
  EnsureApiTableLoaded();
  LogAddUtf16(u"文字コードバッファの初期化を行います... ");
  TextInputStateData& s = S();
  const int useFlag = s.imeUseFlag;
  const int inUse = s.imeInUse;
  void* detached = s.detachedContext;
  s = TextInputStateData{};
  s.imeUseFlag = useFlag;
  s.imeInUse = inUse;
  s.detachedContext = detached;
  // When the input method is off, the window's context is detached now, as RefreshImeState does.
  if (s.imeInUse == 0 && WindowSettings.mainWindow != nullptr && gApiTable.ImmAssociateContext != nullptr) {
    const HIMC previous = Associate(nullptr);
    if (previous != nullptr) s.detachedContext = previous;
  }
  SetDefaultKeyInputColor();
  if (OsVersionCode() >= 265) {
    // The text services: on this platform their thread manager is not
    // registered, and the candidates come from the IMM.
    platform::IUnknown* manager = nullptr;
    if (CoCreateInstanceOnMainThread(platform::CLSID_TF_ThreadMgr, nullptr, platform::CLSCTX_INPROC_SERVER,
                                     platform::IID_ITfThreadMgrEx, reinterpret_cast<void**>(&manager), 0) ==
            platform::S_OK &&
        manager != nullptr) {
      auto* threadManager = static_cast<platform::ITfThreadMgrEx*>(manager);
      platform::DWORD clientId = 0;
      void* elements = nullptr;
      void* source = nullptr;
      platform::DWORD cookie = 0;
      // The element manager is queried only after activation succeeds, and the sink is made only
      // after that. On any later failure, everything obtained is released.
      bool ok = threadManager->ActivateEx(&clientId, platform::TF_TMAE_UIELEMENTENABLEDONLY) == platform::S_OK &&
                threadManager->QueryInterface(platform::IID_ITfUIElementMgr, &elements) == platform::S_OK;
      platform::IUnknown* sink =
          ok ? CreateImeElementSink(static_cast<platform::ITfUIElementMgr*>(elements)) : nullptr;
      if (ok && threadManager->QueryInterface(platform::IID_ITfSource, &source) == platform::S_OK) {
        auto* events = static_cast<platform::ITfSource*>(source);
        // The cookie is kept so the sink can be unadvised at the end.
        ok = events->AdviseSink(platform::IID_ITfUIElementSink, sink, &cookie) == platform::S_OK;
        events->Release();
      } else {
        ok = false;
      }
      if (ok) {
        s.threadManager = threadManager;
        s.clientId = clientId;
        s.sink = sink;
        s.sinkCookie = cookie;
        // The sink keeps the element manager for as long as it lives.
      } else {
        // Releasing the sink's only reference deletes it.
        if (sink != nullptr) sink->Release();
        if (elements != nullptr) static_cast<platform::IUnknown*>(elements)->Release();
        threadManager->Release();
      }
    }
  }
  // -1 marks no font and no active key input.
  s.font = -1;
  s.active = -1;
  s.blinkOn = 0;
  s.blinkPeriod = 500;
  s.cursorShown = 1;
  LogAddUtf16(u"完了しました\n");
  return 0;
}

// The sink is unadvised before the thread manager is deactivated and released, and the record's
// own sink reference is released last. The candidate list is freed in either case.
int EndTextInputBuffer() {
  TextInputStateData& s = S();
  if (s.threadManager != nullptr) {
    auto* manager = static_cast<platform::ITfThreadMgrEx*>(s.threadManager);
    void* source = nullptr;
    if (s.sink != nullptr && manager->QueryInterface(platform::IID_ITfSource, &source) == platform::S_OK) {
      static_cast<platform::ITfSource*>(source)->UnadviseSink(s.sinkCookie);
      static_cast<platform::ITfSource*>(source)->Release();
    }
    manager->Deactivate();
    manager->Release();
    s.threadManager = nullptr;
  }
  if (s.sink != nullptr) static_cast<platform::IUnknown*>(s.sink)->Release();
  s.sink = nullptr;
  FreeCandidateList();
  return 0;
}

// Every input-method message resets the cursor blink. Composition and notice messages are handled
// here and answer 0; the rest go to the default procedure.
platform::LRESULT HandleImeMessage(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
  ResetInputCursorBlink();
  switch (message) {
    case platform::WM_IME_STARTCOMPOSITION:
      S().compositionCursor = 0;
      S().composing = 1;
      return 0;
    case platform::WM_IME_ENDCOMPOSITION: ClearComposition(); return 0;
    case platform::WM_IME_COMPOSITION: HandleComposition(lParam); return 0;
    // Passing 0 for lParam clears the display options the default procedure receives, so it shows
    // none of the input method's own windows.
    case platform::WM_IME_SETCONTEXT: return DefaultProcedure(window, message, wParam, 0);
    case platform::WM_IME_NOTIFY: HandleNotify(window, wParam, lParam); return 0;
    case platform::WM_IME_REQUEST: return HandleReconvert(window, wParam, lParam);
    default: return DefaultProcedure(window, message, wParam, lParam);
  }
}

// Moves the system candidate anchor to the given text position in the main window; with no window
// nothing happens. Returns 0.
int SetImeTextRect(int x, int y, int height) {
  if (WindowSettings.mainWindow != nullptr) platform::SetImeCandidateAnchor(WindowSettings.mainWindow, x, y, height);
  return 0;
}

// ---- Drawing -------------------------------------------------------------------

int LayoutImeComposition(int x, int y, int scaleFlag, double scaleX, int lineHeight, const int area[4], int units,
                         int font, ImeLayout* layout, int* charCount, int* lineCount) {
  // Lays out the composition one character at a time, with a surrogate pair counting as one. With
  // layout null it only counts; given a layout whose line and character arrays are set, it also
  // fills them. The result is the number of bytes a layout with that many lines and characters
  // needs.
  const char16_t* text = S().composition;
  int chars = 0;
  int lines = 0;
  int penX = x;
  int penY = y;
  int lineStartX = x;
  ImeLayoutChar* out = layout != nullptr ? layout->chars : nullptr;
  auto endLine = [&] {
    if (layout != nullptr) layout->lines[lines] = ImeLayoutLine{penX - lineStartX, out, 0};
    ++lines;
  };
  int lineChars = 0;
  // Stops at units - 1 or at the first zero, so the last slot, which holds the terminator, is
  // never laid out.
  for (int i = 0; i < units - 1 && text[i] != 0;) {
    const int n = ClassifyTextUnit(text, i) == 1 ? 2 : 1;
    // A line feed ends the line without being placed, and the next line starts at the left edge of
    // the area.
    if (text[i] == 10) {
      endLine();
      if (layout != nullptr) layout->lines[lines - 1].count = lineChars;
      lineChars = 0;
      penX = lineStartX = area[0];
      penY += lineHeight;
      i += n;
      continue;
    }
    const int w = scaleFlag != 0 ? GetScaledTextWidthToHandleW(scaleX, text + i, n, -1, font, 0)
                                 : GetTextWidthToHandleW(text + i, n, -1, font, 0);
    // A character that would pass the right edge wraps unless the pen is already at the left edge,
    // so a character wider than the area stays on its own line instead of wrapping forever.
    if (penX + w > area[2] && penX > area[0]) {
      endLine();
      if (layout != nullptr) layout->lines[lines - 1].count = lineChars;
      lineChars = 0;
      penX = lineStartX = area[0];
      penY += lineHeight;
    }
    if (out != nullptr) {
      ImeLayoutChar& c = *out++;
      c = ImeLayoutChar{};
      c.x = penX;
      c.y = penY;
      c.units[0] = text[i];
      if (n == 2) c.units[1] = text[i + 1];
      c.unitCount = static_cast<uint16_t>(n);
      // A character is marked converting when its first unit's attribute is the target-converted
      // value.
      c.converting = i < S().attributeLength && S().attributes[i] == platform::ATTR_TARGET_CONVERTED ? 1 : 0;
      c.width = static_cast<uint16_t>(std::max(w, 0));
    }
    penX += w;
    ++chars;
    ++lineChars;
    i += n;
  }
  // The last line is always closed, so the line count is at least 1 even for an empty composition.
  endLine();
  if (layout != nullptr) {
    layout->lines[lines - 1].count = lineChars;
    layout->lineCount = lines;
    layout->charCount = chars;
  }
  if (charCount != nullptr) *charCount = chars;
  if (lineCount != nullptr) *lineCount = lines;
  return lines * static_cast<int>(sizeof(ImeLayoutLine)) + chars * static_cast<int>(sizeof(ImeLayoutChar)) +
         static_cast<int>(sizeof(ImeLayout));
}

// Returns -1 when the input method is off or closed, the font size is unknown, or the block cannot
// be allocated, and 0 otherwise. The composition is drawn with a background per character, then
// the cursor, and then, when asked for and a list exists, one page of candidates.
int DrawImeComposition(int x, int y, int scaleFlag, double scaleX, double scaleY, int pageSize, int candidateFlag) {
  TextInputStateData& s = S();
  if (s.imeInUse == 0 || s.imeOpen == 0) return -1;
  if (s.composition[0] == 0) return 0;
  const int fontSize = GetFontHandleSize(-2);
  if (fontSize < 0) return -1;
  const int size = scaleFlag != 0 ? static_cast<int>(fontSize * scaleY) : fontSize;
  // Lines are spaced by three whole tenths of the size: size 16 gives 19, and size 25 gives 31.
  const int lineHeight = size + (size / 10) * 3;
  int area[4];
  GetDrawClipRect(area);
  // The start is moved into the clip area, and a start at or past the right edge moves to the next
  // line.
  x = std::max(x, area[0]);
  y = std::max(y, area[1]);
  if (x >= area[2]) {
    x = area[0];
    y += lineHeight;
  }
  const int units = kCompositionUnits + 1;
  // Three layout passes: one for the block's size, one for the line and character counts, and one
  // that fills the layout inside the block.
  const int bytes = LayoutImeComposition(x, y, scaleFlag, scaleX, lineHeight, area, units, -2, nullptr, nullptr,
                                         nullptr);
  auto* block = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(bytes), __FILE__, __LINE__));
  if (block == nullptr) return -1;
  auto* layout = reinterpret_cast<ImeLayout*>(block);
  int charCount = 0;
  int lineCount = 0;
  LayoutImeComposition(x, y, scaleFlag, scaleX, lineHeight, area, units, -2, nullptr, &charCount, &lineCount);
  // Lines first: their pointers keep them aligned, the characters need less.
  layout->lines = reinterpret_cast<ImeLayoutLine*>(block + sizeof(ImeLayout));
  layout->chars = reinterpret_cast<ImeLayoutChar*>(block + sizeof(ImeLayout) + lineCount * sizeof(ImeLayoutLine));
  LayoutImeComposition(x, y, scaleFlag, scaleX, lineHeight, area, units, -2, layout, nullptr, nullptr);

  const uint32_t* c = s.colors;
  // All backgrounds are drawn before any text, so no box covers a neighbouring glyph.
  for (int i = 0; i < layout->charCount; ++i) {
    const ImeLayoutChar& ch = layout->chars[i];
    DrawFilledBox(ch.x, ch.y, ch.x + ch.width, ch.y + size, ch.converting != 0 ? c[13] : c[8]);
  }
  for (int i = 0; i < layout->charCount; ++i) {
    const ImeLayoutChar& ch = layout->chars[i];
    const uint32_t colour = ch.converting != 0 ? c[11] : c[6];
    // The edge colour for plain text is entry 7 only when it was set, and entry 8 otherwise.
    const uint32_t edge = ch.converting != 0 ? c[13] : (s.color7Set != 0 ? c[7] : c[8]);
    if (scaleFlag != 0) {
      DrawScaledTextToHandleW(ch.x, ch.y, scaleX, scaleY, ch.units, ch.unitCount, colour, -2, edge, 0);
    } else {
      DrawTextToHandleW(ch.x, ch.y, ch.units, ch.unitCount, colour, -2, edge, 0);
    }
  }
  // The composition cursor, at its character or right of the last one.
  int cursorX = x;
  int cursorY = y;
  if (layout->charCount > 0) {
    // A cursor at or past the character count is drawn right after the last character, and a
    // negative one at the first.
    if (s.compositionCursor < layout->charCount) {
      cursorX = layout->chars[std::max(s.compositionCursor, 0)].x;
      cursorY = layout->chars[std::max(s.compositionCursor, 0)].y;
    } else {
      const ImeLayoutChar& last = layout->chars[layout->charCount - 1];
      cursorX = last.x + last.width;
      cursorY = last.y;
    }
  }
  DrawFilledBox(cursorX, cursorY, cursorX + 2, cursorY + size, c[9]);

  const uint8_t* list = s.candidateList;
  // Only a list with a full header and at least one candidate is drawn, so an empty list from the
  // text services draws nothing.
  if (candidateFlag != 0 && list != nullptr && ListField(list, 0) >= 24 && ListField(list, 2) >= 1) {
    const int count = static_cast<int>(ListField(list, 2));
    const int selection = std::clamp(static_cast<int>(ListField(list, 3)), 0, count - 1);
    const int margin = size / 3;
    int page = std::max(pageSize, 1);
    const int areaHeight = area[3] - area[1];
    // The page shrinks to fit the area height. With 200 pixels, size 20, margin 6 and a page of
    // 10, the 11 rows need 232, so the page becomes 188 / 20 - 1 = 8.
    if (areaHeight < (page + 1) * size + 2 * margin) page = std::max(1, (areaHeight - 2 * margin) / size - 1);
    // The page that holds the selection: selection 13 with a page of 8 starts at 8, and its lines
    // are numbered from 1.
    const int pageStart = selection - selection % page;
    std::vector<std::u16string> lines;
    for (int i = pageStart; i < pageStart + page && i < count; ++i) {
      char prefix[16];
      std::snprintf(prefix, sizeof(prefix), "%d:", i - pageStart + 1);
      lines.push_back(std::u16string(prefix, prefix + std::strlen(prefix)) + Candidate(list, static_cast<uint32_t>(i)));
    }
    char counter[32];
    // The counter shows the 1-based selection and the count, such as 14/30, right-aligned below
    // the candidates.
    std::snprintf(counter, sizeof(counter), "%d/%d", selection + 1, count);
    const std::u16string counterLine(counter, counter + std::strlen(counter));
    auto width = [&](const std::u16string& text) {
      return scaleFlag != 0 ? GetScaledTextWidthToHandleW(scaleX, text.c_str(), static_cast<int>(text.size()), -1,
                                                          -2, 0)
                            : GetTextWidthToHandleW(text.c_str(), static_cast<int>(text.size()), -1, -2, 0);
    };
    int widest = width(counterLine);
    for (const std::u16string& line : lines) widest = std::max(widest, width(line));
    const int boxWidth = widest + 2 * margin;
    const int boxHeight = (static_cast<int>(lines.size()) + 1) * size + 2 * margin;
    int left = cursorX;
    int top = cursorY + size * 3 / 2;
    // A box that passes the bottom goes above the composition's first line if it fits there, and
    // is otherwise moved up by the overflow. A box that passes the right edge is moved left.
    if (top + boxHeight > area[3]) {
      const int above = y - boxHeight;
      top = above >= area[1] ? above : top - (top + boxHeight - area[3]);
    }
    if (left + boxWidth > area[2]) left -= left + boxWidth - area[2];
    DrawFilledBox(left, top, left + boxWidth, top + boxHeight, c[20]);
    DrawBoxFrame(left, top, left + boxWidth, top + boxHeight, c[19]);
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool chosen = pageStart + static_cast<int>(i) == selection;
      const int lineY = top + margin + static_cast<int>(i) * size;
      DrawTextToHandleW(left + margin, lineY, lines[i].c_str(), static_cast<int>(lines[i].size()),
                        chosen ? c[16] : c[14], -2, chosen ? c[17] : c[15], 0);
    }
    DrawTextToHandleW(left + margin + widest - width(counterLine), top + margin + static_cast<int>(lines.size()) * size,
                      counterLine.c_str(), static_cast<int>(counterLine.size()), c[14], -2, c[15], 0);
    const HIMC context = Context();
    // The input method is told the page size and start that were drawn, so its own paging keys
    // move through the same pages.
    Notify(context, platform::NI_SETCANDIDATE_PAGESIZE, 0, static_cast<platform::DWORD>(page));
    Notify(context, platform::NI_SETCANDIDATE_PAGESTART, 0, static_cast<platform::DWORD>(pageStart));
    Release(context);
  }
  TrackedFree(block);
  return 0;
}
