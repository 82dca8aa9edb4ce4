// State that each calling thread owns a copy of. A host may list on two
// threads at once; each listing walks its own snapshot and fills its own
// table, so neither cuts the other. The map owns the entries; its lock is
// held only to add or take one, never while an entry is used: only the
// thread that owns an entry ever touches it. A thread slot of the system
// remembers each thread's entry, so that a listing's every step finds its
// own without the lock.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {

template <typename T>
class PerThread {
 public:
  PerThread() : slot_(TlsAlloc()) {}
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;
  ~PerThread() {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsFree(slot_);
  }

  // The calling thread's entry, made empty on first use.
  T& Get() {
    if (T* entry = Find()) return *entry;
    std::unique_ptr<T> made = std::make_unique<T>();
    T& entry = *made;
    Replace(std::move(made));
    return entry;
  }
  // The calling thread's entry, or null when it has none.
  T* Find() {
    if (slot_ != TLS_OUT_OF_INDEXES) return static_cast<T*>(TlsGetValue(slot_));
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(GetCurrentThreadId());
    return found != entries_.end() ? found->second.get() : nullptr;
  }
  // Removes the calling thread's entry and hands it over (null when none),
  // so that it is destroyed outside the lock.
  std::unique_ptr<T> Take() { return Replace(nullptr); }
  // Puts an entry (or none) in place of the calling thread's and hands over
  // the one it replaces. A thread that ended without taking its entry left
  // it under its identifier, which the next thread of that identifier
  // replaces.
  std::unique_ptr<T> Replace(std::unique_ptr<T> entry) {
    DWORD thread = GetCurrentThreadId();
    T* held = entry.get();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(thread);
    std::unique_ptr<T> replaced;
    if (found != entries_.end()) {
      replaced = std::move(found->second);
      if (entry) {
        found->second = std::move(entry);
      } else {
        entries_.erase(found);
      }
    } else if (entry) {
      entries_.emplace(thread, std::move(entry));
    }
    if (slot_ != TLS_OUT_OF_INDEXES) TlsSetValue(slot_, held);
    return replaced;
  }

 private:
  DWORD slot_;
  std::mutex mutex_;
  std::unordered_map<DWORD, std::unique_ptr<T>> entries_;
};

}  // namespace platform
