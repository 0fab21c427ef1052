// The Live2D framework's strings, vectors, JSON values, shared values, id
// registry and renderer singletons.
#include "Model/Live2DFramework.h"

#include <cstring>
#include <new>
#include <utility>

#include "CharCode.h"
#include "CodeString.h"

// The framework's globals, zeroed until Live2D_CreateSharedValues fills the shared values.
Live2DSharedValues Live2DShared{};
Live2DRendererSingletons Live2DRenderers{};

namespace {

// The text that LookupThird writes into the shared error value.
constexpr const char* kTypeMismatch = "D_JsonError:type mismatch";
// Converted copies of this many bytes (narrow) or units (wide) go to the heap.
constexpr int kNarrowHeapFrom = 64;
// The sizes here count the terminator. A narrow copy needing 63 bytes stays in inlineNarrow and
// one needing 64 goes to the heap; wide copies split the same way at 127 and 128 units.
constexpr int kWideHeapFrom = 128;

// Over the signed bytes from the terminator down; -1 is kept for "none".
int32_t HashBytes(const char* bytes, int32_t length) {
  uint32_t hash = 0;
  // The terminator at index length contributes 0 first. For "ab": 0, then 98, then 97 + 31 * 98 =
  // 3135.
  for (int32_t index = length; index >= 0; --index) {
    hash = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[index]))) +
           31u * hash;
  }
  const auto result = static_cast<int32_t>(hash);
  // A hash of -1 is moved to -2.
  return result == -1 ? -2 : result;
}

// Constructs T in a tracked block. It returns null without running the constructor when the block
// cannot be had.
template <typename T, typename... Args>
T* NewTracked(const char* file, int line, Args&&... args) {
  void* block = TrackedAlloc(sizeof(T), file, line);
  return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// The counterpart of NewTracked: it ends the object in place, then frees its block. A null pointer
// is ignored.
template <typename T>
void DeleteTracked(T* object) {
  if (object == nullptr) return;
  object->~T();
  TrackedFree(object);
}

// Gives null both for a null source and for a failed allocation. Callers tell the two apart by
// checking the source.
template <typename T>
T* DuplicateBlock(const T* source, size_t bytes) {
  if (source == nullptr) return nullptr;
  auto* copy = static_cast<T*>(TrackedAlloc(bytes, __FILE__, __LINE__));
  if (copy != nullptr) std::memcpy(copy, source, bytes);
  return copy;
}

}  // namespace

// ---- D_csmString ----

D_csmString::D_csmString(const char* utf8) { Take(utf8); }

// The target is freshly empty here, which CopyFrom requires.
D_csmString::D_csmString(const D_csmString& other) { CopyFrom(other); }

// The self-assignment guard matters because Clear would free the very text that CopyFrom is about
// to read.
D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

D_csmString& D_csmString::operator=(const char* utf8) {
  // The text may be our own: take a copy before clearing.
  if (utf8 != nullptr && (utf8 == text || utf8 == inlineText)) {
    // The copy duplicates the heap text before Clear frees it.
    const D_csmString kept(*this);
    Clear();
    CopyFrom(kept);
    return *this;
  }
  Clear();
  Take(utf8);
  return *this;
}

// Inline buffers need no freeing; only the heap text and the converted copies are released.
D_csmString::~D_csmString() {
  TrackedFree(text);
  DropConverted();
}

// Expects an empty string, as after construction or Clear; null or empty text leaves it empty. A
// 62-byte text uses 63 of the 64 inline bytes, while a 63-byte text gets a 64-byte heap block.
void D_csmString::Take(const char* utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return;
  const int32_t bytes = CodeStrLen(CharCodeUtf8, utf8);
  char* target = inlineText;
  if (bytes > kCsmStringInlineMax) {
    text = static_cast<char*>(TrackedAlloc(static_cast<size_t>(bytes) + 1, __FILE__, __LINE__));
    // Without its text the string stays empty, never a length over nothing.
    if (text == nullptr) return;
    target = text;
  }
  std::memcpy(target, utf8, static_cast<size_t>(bytes));
  target[bytes] = '\0';
  length = bytes;
  // Converted copies of earlier text would be stale, so they are dropped.
  DropConverted();
  hash = HashBytes(target, length);
}

// Expects an empty target. If the heap text cannot be duplicated, the target stays empty rather
// than taking the other string's length.
void D_csmString::CopyFrom(const D_csmString& other) {
  if (other.text != nullptr) {
    text = DuplicateBlock(other.text, static_cast<size_t>(other.length) + 1);
    if (text == nullptr) return;
  }
  std::memcpy(inlineText, other.inlineText, sizeof(inlineText));
  length = other.length;
  hash = other.hash;
  // A cached copy that lived inline, with narrowText null, is taken over as it is. If a heap copy
  // fails to duplicate, the flag stays 0 and GetNarrowText converts again.
  if (other.narrowConverted != 0) {
    narrowText = DuplicateBlock(other.narrowText, static_cast<size_t>(other.narrowLength) + 1);
    // A copy that cannot be had is converted again on demand.
    if (other.narrowText == nullptr || narrowText != nullptr) {
      narrowConverted = 1;
      narrowLength = other.narrowLength;
      std::memcpy(inlineNarrow, other.inlineNarrow, sizeof(inlineNarrow));
    }
  }
  if (other.wideConverted != 0) {
    wideText = DuplicateBlock(other.wideText,
                              (static_cast<size_t>(other.wideLength) + 1) * sizeof(char16_t));
    if (other.wideText == nullptr || wideText != nullptr) {
      wideConverted = 1;
      wideLength = other.wideLength;
      std::memcpy(inlineWide, other.inlineWide, sizeof(inlineWide));
    }
  }
}

void D_csmString::DropConverted() {
  TrackedFree(narrowText);
  narrowText = nullptr;
  narrowConverted = 0;
  narrowLength = 0;
  TrackedFree(wideText);
  wideText = nullptr;
  wideConverted = 0;
  wideLength = 0;
}

const char* D_csmString::GetRawText() const { return text != nullptr ? text : inlineText; }

// Compares length and then bytes. The hash is not used, so a null argument simply gives false.
bool D_csmString::Equals(const char* utf8) const {
  if (utf8 == nullptr) return false;
  const int32_t bytes = CodeStrLen(CharCodeUtf8, utf8);
  return bytes == length && std::memcmp(GetRawText(), utf8, static_cast<size_t>(bytes)) == 0;
}

bool D_csmString::Equals(const D_csmString& other) const {
  // The length and hash checks reject most unequal strings before any byte is compared.
  if (length != other.length || hash != other.hash) return false;
  const char* mine = GetRawText();
  const char* theirs = other.GetRawText();
  for (int32_t index = length - 1; index >= 0; --index) {
    if (mine[index] != theirs[index]) return false;
  }
  return true;
}

const char* D_csmString::GetNarrowText() {
  if (narrowConverted == 0) {
    const CharEncoding code = GetCurrentCharCode();
    // A null target only measures the converted size, including its terminator. A failed measure
    // or allocation returns "" without setting the flag, so the next call tries again. The cache
    // lasts until Take or Clear drops it.
    const int size = CodeStrConvert(GetRawText(), length, CharCodeUtf8, nullptr, 0, code);
    if (size <= 0) return "";
    char* target = inlineNarrow;
    if (size >= kNarrowHeapFrom) {
      narrowText = static_cast<char*>(TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__));
      if (narrowText == nullptr) return "";
      target = narrowText;
    }
    CodeStrConvert(GetRawText(), length, CharCodeUtf8, target, static_cast<size_t>(size), code);
    narrowLength = size - 1;
    narrowConverted = 1;
  }
  return narrowText != nullptr ? narrowText : inlineNarrow;
}

const char16_t* D_csmString::GetWideText() {
  if (wideConverted == 0) {
    const CharEncoding code = GetCurrentWideCode();
    const int size = CodeStrConvert(GetRawText(), length, CharCodeUtf8, nullptr, 0, code);
    // The measured size is in bytes. For example, 10 bytes gives 5 units, of which the text fills
    // 4 (wideLength) and the terminator 1.
    const int units = size / static_cast<int>(sizeof(char16_t));
    if (units <= 0) return u"";
    char16_t* target = inlineWide;
    if (units >= kWideHeapFrom) {
      wideText = static_cast<char16_t*>(
          TrackedAlloc(static_cast<size_t>(units) * sizeof(char16_t), __FILE__, __LINE__));
      if (wideText == nullptr) return u"";
      target = wideText;
    }
    CodeStrConvert(GetRawText(), length, CharCodeUtf8, target,
                   static_cast<size_t>(units) * sizeof(char16_t), code);
    wideLength = units - 1;
    wideConverted = 1;
  }
  return wideText != nullptr ? wideText : inlineWide;
}

void D_csmString::Clear() {
  TrackedFree(text);
  text = nullptr;
  length = 0;
  hash = 0;
  inlineText[0] = '\0';
  DropConverted();
}

// ---- JSON values ----

void D_JsonValue::Destroy(int freeObject) {
  // Runs the virtual destructor so each kind ends its own parts. Pass 0 only when the block is not
  // the value's own to free.
  this->~D_JsonValue();
  if (freeObject != 0) TrackedFree(this);
}

// These three reach the kind's own text through the virtual GetText.
const char* D_JsonValue::GetRawText() { return GetText().GetRawText(); }
const char* D_JsonValue::GetNarrowText() { return GetText().GetNarrowText(); }
const char16_t* D_JsonValue::GetWideText() { return GetText().GetWideText(); }
int D_JsonValue::IntOrDefault(int defaultValue) { return defaultValue; }
float D_JsonValue::FloatOrDefault(float defaultValue) { return defaultValue; }
bool D_JsonValue::BoolOrDefault(bool defaultValue) { return defaultValue; }
int D_JsonValue::Count() { return 0; }
void* D_JsonValue::PointerOrDefault(void* defaultValue) { return defaultValue; }
void* D_JsonValue::SecondPointerOrDefault(void* defaultValue) { return defaultValue; }
// Every kind without keys answers the one shared empty list. It is null if that list could not be
// made.
D_csmVector<D_csmString>* D_JsonValue::Keys() { return Live2DShared.keyList; }

D_JsonValue* D_JsonValue::LookupFirst(int) {
  // The null value keeps the error's text: this lookup leaves "ERROR" alone.
  if (Live2DShared.nullValue == nullptr) return Live2DShared.errorValue;
  // The null value has no SetErrorText of its own, so the base version answers. The result is
  // therefore the shared error value, with whatever text it last held.
  return Live2DShared.nullValue->SetErrorText(kTypeMismatch);
}

D_JsonValue* D_JsonValue::LookupSecond(const D_csmString&) { return LookupFirst(0); }

D_JsonValue* D_JsonValue::LookupThird(const char*) {
  if (Live2DShared.errorValue == nullptr) return nullptr;
  // This rewrites the shared error's text, so every later holder of the error value, including
  // LookupFirst's answer, reads the mismatch text.
  return Live2DShared.errorValue->SetErrorText(kTypeMismatch);
}

bool D_JsonValue::IsError() { return false; }
bool D_JsonValue::IsNull() { return false; }
bool D_JsonValue::IsBool() { return false; }
bool D_JsonValue::IsOtherKindA() { return false; }
bool D_JsonValue::IsString() { return false; }
bool D_JsonValue::IsOtherKindB() { return false; }
bool D_JsonValue::IsOtherKindC() { return false; }
bool D_JsonValue::EqualsBool(uint8_t) { return false; }
bool D_JsonValue::EqualsOtherA(int) { return false; }
bool D_JsonValue::EqualsOtherB(float) { return false; }
bool D_JsonValue::EqualsText(const char*) { return false; }
bool D_JsonValue::EqualsString(const D_csmString&) { return false; }
bool D_JsonValue::IsShared() { return false; }
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return Live2DShared.errorValue; }

D_csmString& D_JsonString::GetText() { return text; }
bool D_JsonString::IsString() { return true; }
bool D_JsonString::EqualsText(const char* utf8) { return text.Equals(utf8); }
bool D_JsonString::EqualsString(const D_csmString& other) { return text.Equals(other); }

D_csmString& D_JsonError::GetText() { return text; }
bool D_JsonError::IsError() { return true; }
bool D_JsonError::IsString() { return true; }
// The error made at start-up carries 1. Other error values answer by their own flag.
bool D_JsonError::IsShared() { return sharedValue != 0; }

D_JsonValue* D_JsonError::SetErrorText(const char* utf8) {
  // Goes through D_csmString's assignment from text, which first drops the old text and its
  // converted copies.
  text = utf8;
  return this;
}

D_csmString& D_JsonNullValue::GetText() { return text; }
bool D_JsonNullValue::IsNull() { return true; }
bool D_JsonNullValue::IsShared() { return true; }

D_csmString& D_JsonBoolean::GetText() {
  // The text is rebuilt on each call, which also drops any converted copies.
  text = truth != 0 ? "true" : "false";
  return text;
}

// A boolean always has a value of its own, so the default is ignored.
bool D_JsonBoolean::BoolOrDefault(bool) { return truth != 0; }
bool D_JsonBoolean::IsBool() { return true; }
bool D_JsonBoolean::EqualsBool(uint8_t value) { return value == truth; }
bool D_JsonBoolean::IsShared() { return true; }

// ---- Shared values, id registry, renderer singletons ----

int Live2D_CreateSharedValues() {
  // Any value whose block cannot be had stays null. The routine still reports 0.
  Live2DSharedValues& shared = Live2DShared;
  shared.trueValue = NewTracked<D_JsonBoolean>(__FILE__, __LINE__, uint8_t{1});
  shared.falseValue = NewTracked<D_JsonBoolean>(__FILE__, __LINE__, uint8_t{0});
  shared.errorValue = NewTracked<D_JsonError>(__FILE__, __LINE__, "ERROR", uint8_t{1});
  shared.nullValue = NewTracked<D_JsonNullValue>(__FILE__, __LINE__);
  shared.keyList = NewTracked<D_csmVector<D_csmString>>(__FILE__, __LINE__);
  return 0;
}

int Live2D_ReleaseSharedValues() {
  Live2DSharedValues& shared = Live2DShared;
  // One generic lambda serves the three value kinds. Destroy(1) ends each value and frees its
  // block.
  const auto release = [](auto*& value) {
    if (value != nullptr) value->Destroy(1);
    value = nullptr;
  };
  release(shared.trueValue);
  release(shared.falseValue);
  release(shared.errorValue);
  release(shared.nullValue);
  // The key list is not a JSON value, so it is ended and freed directly.
  DeleteTracked(shared.keyList);
  shared.keyList = nullptr;
  return 0;
}

Live2D_IdRegistry* Live2D_CreateIdRegistry() {
  // The zeroed block gives zero count and null ids. The lock is made only when the block exists.
  auto* registry = static_cast<Live2D_IdRegistry*>(
      TrackedCalloc(sizeof(Live2D_IdRegistry), __FILE__, __LINE__));
  if (registry != nullptr) CsInit(&registry->lock);
  return registry;
}

int Live2D_DestroyIdRegistry(Live2D_IdRegistry* registry) {
  if (registry == nullptr) return 0;
  // The lock is deleted before the strings are freed, so no loader may register during this call.
  CsDelete(&registry->lock);
  // The count is clamped to the array: a count of 70000 frees only the 65536 slots that exist.
  const int32_t count =
      registry->count < kLive2DIdRegistrySize ? registry->count : kLive2DIdRegistrySize;
  for (int32_t index = 0; index < count; ++index) {
    DeleteTracked(registry->ids[index]);
    registry->ids[index] = nullptr;
  }
  registry->count = 0;
  TrackedFree(registry);
  return 0;
}

int Live2D_ReleaseRendererSingletons() {
  Live2DRendererSingletons& singletons = Live2DRenderers;
  // Each singleton is ended through its virtual destructor and freed only if it exists. The
  // pointers are then left null.
  DeleteTracked(singletons.renderStateStore);
  singletons.renderStateStore = nullptr;
  DeleteTracked(singletons.renderer);
  singletons.renderer = nullptr;
  return 0;
}
