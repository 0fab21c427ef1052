// The common body of the Direct3D stand-in objects: reference counting, the
// interface query, the thread check on every call and the live count of its
// kind; and ComRef, the counted pointer the stand-in keeps to objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/WinTypes.h"
#include "platform/com/Unknown.h"
#include "platform/d3d/DeviceObservation.h"

namespace platform {

// What every stand-in object knows of itself, reachable from any of its
// interfaces with dynamic_cast.
class StandInIdentity {
 public:
  StandInIdentity(D3DObjectKind kind, std::thread::id owner)
      : kind_(kind), owner_(owner), id_(NextD3DObjectId()) {}
  virtual ~StandInIdentity() = default;
  StandInIdentity(const StandInIdentity&) = delete;
  StandInIdentity& operator=(const StandInIdentity&) = delete;

  D3DObjectKind kind() const { return kind_; }
  std::thread::id owner() const { return owner_; }
  uint64_t id() const { return id_; }

  // Reports a call of `method` ("GetDesc", named after the object's kind)
  // made off the owner's thread.
  void Check(const char* method) const {
    if (std::this_thread::get_id() == owner_) return;
    CheckD3DThread(owner_, (std::string(D3DObjectKindName(kind_)) + "::" + method).c_str());
  }
  // The same for a method named in full ("IDXGIFactory2::CreateSwapChainForHwnd").
  void CheckCall(const char* fullName) const { CheckD3DThread(owner_, fullName); }

 private:
  D3DObjectKind kind_;
  std::thread::id owner_;
  uint64_t id_;
};

// The serial number of a stand-in object, 0 for null or a foreign object.
inline uint64_t StandInId(IUnknown* object) {
  auto* identity = dynamic_cast<StandInIdentity*>(object);
  return identity != nullptr ? identity->id() : 0;
}

// "#id" of an object for the call log, "null" for none.
inline std::string LogName(IUnknown* object) {
  return object == nullptr ? std::string("null") : "#" + std::to_string(StandInId(object));
}

inline std::string LogArgument(const std::string& text) { return text; }
inline std::string LogArgument(const char* text) { return text != nullptr ? text : "null"; }
inline std::string LogArgument(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}
template <typename T>
requires std::is_integral_v<T> std::string LogArgument(T value) { return std::to_string(value); }
template <typename T>
requires std::is_base_of_v<IUnknown, T> std::string LogArgument(T* object) {
  return LogName(object);
}

// Notes a call with its key arguments when the log is on.
template <typename... Arguments>
void LogD3DCall(const char* method, const Arguments&... arguments) {
  if (!D3DCallLogEnabled()) return;
  std::string text;
  ((text += (text.empty() ? "" : " ") + LogArgument(arguments)), ...);
  NoteD3DCall(method, std::move(text));
}

// One stand-in object behind `Interface` (a chain of single inheritance).
// Made with one reference; the last Release deletes it and lowers its count.
template <typename Interface>
class D3DObject : public Interface, public StandInIdentity {
 public:
  D3DObject(D3DObjectKind kind, std::thread::id owner) : StandInIdentity(kind, owner) {
    NoteD3DObjectMade(kind);
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    Check("QueryInterface");
    if (object == nullptr) return E_POINTER;
    *object = Answer(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    Check("AddRef");
    return references_.fetch_add(1) + 1;
  }
  ULONG Release() override {
    Check("Release");
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  ULONG references() const { return references_.load(); }

 protected:
  ~D3DObject() override { NoteD3DObjectEnded(kind()); }
  // The interface `iid` names as this object's, or null.
  virtual void* Answer(const IID& iid) {
    return IsEqualGUID(iid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
  }
  // `Interface` when `iid` is one of `own`, else what IUnknown answers.
  void* AnswerAmong(const IID& iid, std::initializer_list<const IID*> own) {
    for (const IID* candidate : own) {
      if (IsEqualGUID(iid, *candidate)) return static_cast<Interface*>(this);
    }
    return D3DObject::Answer(iid);
  }

 private:
  std::atomic<ULONG> references_{1};
};

// A counted pointer: holds one reference while it points at an object.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(T* object) : object_(object) {  // NOLINT: takes a new reference
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(const ComRef& other) : ComRef(other.object_) {}
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() {
    if (object_ != nullptr) object_->Release();
  }
  // Takes over a reference the caller already holds.
  static ComRef Adopt(T* object) {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

}  // namespace platform
