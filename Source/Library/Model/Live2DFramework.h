// The Live2D framework's own small types: a UTF-8 string that converts itself
// on demand into the library's narrow and wide codes, a vector, the JSON
// values whose lookups on the wrong kind hand back shared error and null
// values, the id registry and the renderer's singletons. Their blocks come
// from the library's tracked heap.
#pragma once

#include <cstdint>

#include "Memory.h"
#include "Windows/Thread.h"

// Text up to this many bytes lives in the string itself, longer text on the heap.
constexpr int kCsmStringInlineMax = 62;

class D_csmString {
 public:
  D_csmString() = default;
  // Null or empty text gives the empty string.
  explicit D_csmString(const char* utf8);
  // Deep: heap text and converted copies are duplicated.
  D_csmString(const D_csmString& other);
  D_csmString& operator=(const D_csmString& other);
  // Clears, then takes the text as the constructor does.
  D_csmString& operator=(const char* utf8);
  virtual ~D_csmString();

  // The UTF-8 bytes, terminated: inline or heap.
  const char* GetRawText() const;
  // Same length and bytes.
  bool Equals(const char* utf8) const;
  // Same length, hash and bytes.
  bool Equals(const D_csmString& other) const;
  // The text in the library's current narrow and wide codes, converted once
  // and cached; "" when the converted copy cannot be allocated.
  const char* GetNarrowText();
  const char16_t* GetWideText();
  // Frees the heap text and the converted copies and makes the string empty.
  void Clear();

  char* text = nullptr;  // heap copy, only when length > kCsmStringInlineMax
  int32_t length = 0;    // UTF-8 bytes without the terminator
  int32_t hash = 0;
  char inlineText[64] = {};
  uint8_t narrowConverted = 0;
  char* narrowText = nullptr;  // heap copy of 64 bytes or more
  int32_t narrowLength = 0;    // bytes without the terminator
  char inlineNarrow[64] = {};
  uint8_t wideConverted = 0;
  char16_t* wideText = nullptr;  // heap copy of 128 units or more
  int32_t wideLength = 0;        // 16-bit units without the terminator
  char16_t inlineWide[128] = {};

 private:
  void Take(const char* utf8);
  void CopyFrom(const D_csmString& other);
  void DropConverted();
};

// Elements are kept by value in one heap array.
template <typename T>
class D_csmVector {
 public:
  D_csmVector() = default;
  D_csmVector(const D_csmVector&) = delete;
  D_csmVector& operator=(const D_csmVector&) = delete;
  virtual ~D_csmVector() { Destroy(); }

  // Ends each element in place, frees the array; count and capacity 0.
  void Destroy() {
    for (int32_t index = 0; index < count; ++index) elements[index].~T();
    TrackedFree(elements);
    elements = nullptr;
    count = 0;
    capacity = 0;
  }

  T* elements = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

// The renderer's saved device states. Nothing in this library fills them.
struct D_CubismRenderState_RuRaz {
  struct Stored {};
  D_csmVector<Stored> stored;
};

// The Live2D renderer of the active backend. Nothing in this library makes one.
class D_CubismRenderer_RuRaz {
 public:
  virtual ~D_CubismRenderer_RuRaz() = default;
};

// The framework's model object that a Live2D model handle owns.
class D_Live2DModelObject {
 public:
  virtual ~D_Live2DModelObject() = default;
};

// A JSON value: its text, and 29 virtual operations. Those that take a
// default hand it back unchanged unless the kind has a value of that sort;
// lookups on the wrong kind answer the shared error value.
class D_JsonValue {
 public:
  D_JsonValue() = default;
  explicit D_JsonValue(const char* utf8) : text(utf8) {}
  D_JsonValue(const D_JsonValue&) = delete;
  D_JsonValue& operator=(const D_JsonValue&) = delete;
  virtual ~D_JsonValue() = default;

  // Ends the value in place (through the virtual destructor, so every kind
  // destroys its own parts), then frees its block when asked.
  virtual void Destroy(int freeObject);
  virtual D_csmString& GetText() = 0;
  virtual const char* GetRawText();
  virtual const char* GetNarrowText();
  virtual const char16_t* GetWideText();
  virtual int IntOrDefault(int defaultValue);
  virtual float FloatOrDefault(float defaultValue);
  virtual bool BoolOrDefault(bool defaultValue);
  virtual int Count();
  virtual void* PointerOrDefault(void* defaultValue);
  virtual void* SecondPointerOrDefault(void* defaultValue);
  virtual D_csmVector<D_csmString>* Keys();
  virtual D_JsonValue* LookupFirst(int index);
  virtual D_JsonValue* LookupSecond(const D_csmString& key);
  virtual D_JsonValue* LookupThird(const char* key);
  virtual bool IsError();
  virtual bool IsNull();
  virtual bool IsBool();
  virtual bool IsOtherKindA();
  virtual bool IsString();
  virtual bool IsOtherKindB();
  virtual bool IsOtherKindC();
  virtual bool EqualsBool(uint8_t value);
  virtual bool EqualsOtherA(int value);
  virtual bool EqualsOtherB(float value);
  virtual bool EqualsText(const char* utf8);
  virtual bool EqualsString(const D_csmString& other);
  virtual bool IsShared();
  virtual D_JsonValue* SetErrorText(const char* utf8);

  D_csmString text;
};

class D_JsonString : public D_JsonValue {
 public:
  explicit D_JsonString(const char* utf8) : D_JsonValue(utf8) {}
  D_csmString& GetText() override;
  bool IsString() override;
  bool EqualsText(const char* utf8) override;
  bool EqualsString(const D_csmString& other) override;
};

class D_JsonError : public D_JsonString {
 public:
  D_JsonError(const char* utf8, uint8_t shared) : D_JsonString(utf8), sharedValue(shared) {}
  D_csmString& GetText() override;
  bool IsError() override;
  bool IsString() override;
  bool IsShared() override;
  // Stores the text and answers itself.
  D_JsonValue* SetErrorText(const char* utf8) override;

  uint8_t sharedValue;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() : D_JsonValue("D_JsonNullValue") {}
  D_csmString& GetText() override;
  bool IsNull() override;
  bool IsShared() override;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(uint8_t value) : truth(value) {}
  // Sets the text to "true" or "false" and answers it.
  D_csmString& GetText() override;
  bool BoolOrDefault(bool defaultValue) override;
  bool IsBool() override;
  bool EqualsBool(uint8_t value) override;
  bool IsShared() override;

  uint8_t truth;
};

// The values every lookup may answer, made at Live2D start-up. A value whose
// block could not be had stays null.
struct Live2DSharedValues {
  D_JsonBoolean* trueValue;
  D_JsonBoolean* falseValue;
  D_JsonError* errorValue;
  D_JsonNullValue* nullValue;
  D_csmVector<D_csmString>* keyList;  // empty
};
extern Live2DSharedValues Live2DShared;

// Makes true, false, the error ("ERROR", shared), the null value and the key list.
int Live2D_CreateSharedValues();
// Ends and frees the five values in that order, leaving their pointers null.
int Live2D_ReleaseSharedValues();

constexpr int kLive2DIdRegistrySize = 65536;

// The framework's ids; loaders register into it under the lock.
struct Live2D_IdRegistry {
  D_csmString* ids[kLive2DIdRegistrySize];
  int32_t count;
  CsRecord lock;
};

// Zeroed with the lock made; null when out of memory.
Live2D_IdRegistry* Live2D_CreateIdRegistry();
// Deletes the lock, ends and frees every registered string, frees the
// registry. A null registry is ignored. 0.
int Live2D_DestroyIdRegistry(Live2D_IdRegistry* registry);

struct Live2DRendererSingletons {
  D_CubismRenderState_RuRaz* renderStateStore;
  D_CubismRenderer_RuRaz* renderer;
};
extern Live2DRendererSingletons Live2DRenderers;

// Ends and frees the render-state store and the renderer where they exist. 0.
int Live2D_ReleaseRendererSingletons();
