// Ownership of operating-system resources: one template, one line per kind of
// resource, so that every acquire has exactly one release on every path.
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  UniqueResource() noexcept : value_(Traits::Empty()) {}
  explicit UniqueResource(Type value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueResource() { Reset(); }

  Type Get() const noexcept { return value_; }
  bool IsValid() const noexcept { return !Traits::IsEmpty(value_); }
  explicit operator bool() const noexcept { return IsValid(); }

  // Closes the held resource (if any) and takes the new one.
  void Reset(Type value = Traits::Empty()) noexcept {
    Type old = value_;
    value_ = value;
    if (!Traits::IsEmpty(old)) Traits::Close(old);
  }
  // Closes the held resource now and reports whether closing succeeded;
  // false when nothing was held.
  bool Close() noexcept {
    if (Traits::IsEmpty(value_)) return false;
    Type old = std::exchange(value_, Traits::Empty());
    return Traits::Close(old);
  }
  Type Release() noexcept { return std::exchange(value_, Traits::Empty()); }

 private:
  Type value_;
};

// Kernel handles whose empty value is null: processes, tokens, events.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return CloseHandle(h) != FALSE; }
};
// Files and ToolHelp snapshots: a failed open gives INVALID_HANDLE_VALUE (or
// null), and neither is a handle to close.
struct NullOrInvalidHandleTraits {
  using Type = HANDLE;
  static Type Empty() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsEmpty(Type h) noexcept { return h == INVALID_HANDLE_VALUE || h == nullptr; }
  static bool Close(Type h) noexcept { return CloseHandle(h) != FALSE; }
};
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return RegCloseKey(h) == ERROR_SUCCESS; }
};
struct IconTraits {
  using Type = HICON;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return DestroyIcon(h) != FALSE; }
};

// A reference on a loaded module, taken with LoadLibrary.
struct ModuleReferenceTraits {
  using Type = HMODULE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return FreeLibrary(h) != FALSE; }
};

using ProcessHandle = UniqueResource<KernelHandleTraits>;
using TokenHandle = UniqueResource<KernelHandleTraits>;
using KernelHandle = UniqueResource<KernelHandleTraits>;
using FileHandle = UniqueResource<NullOrInvalidHandleTraits>;
using ToolHelpSnapshot = UniqueResource<NullOrInvalidHandleTraits>;
using RegistryKey = UniqueResource<RegistryKeyTraits>;
using IconHandle = UniqueResource<IconTraits>;
using ModuleReference = UniqueResource<ModuleReferenceTraits>;

// Runs a callable when the scope ends, on every path.
template <typename Callable>
class ScopeExit {
 public:
  explicit ScopeExit(Callable callable) : callable_(std::move(callable)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { callable_(); }

 private:
  Callable callable_;
};

}  // namespace platform
