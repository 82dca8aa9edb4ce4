// State that each calling thread owns a copy of. A host may list on two
// threads at once; each listing walks its own snapshot and fills its own
// table, so neither cuts the other. The map's lock is held only to find,
// add or take an entry, never while an entry is used: only the thread that
// owns an entry ever touches it.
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
  // The calling thread's entry, made empty on first use.
  T& Get() {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<T>& entry = entries_[thread];
    if (!entry) entry = std::make_unique<T>();
    return *entry;
  }
  // The calling thread's entry, or null when it has none.
  T* Find() {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(thread);
    return found != entries_.end() ? found->second.get() : nullptr;
  }
  // Removes the calling thread's entry and hands it over (null when none),
  // so that it is destroyed outside the lock.
  std::unique_ptr<T> Take() {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(thread);
    if (found == entries_.end()) return nullptr;
    std::unique_ptr<T> entry = std::move(found->second);
    entries_.erase(found);
    return entry;
  }
  // Puts an entry in place of the calling thread's and hands over the one it
  // replaces.
  std::unique_ptr<T> Replace(std::unique_ptr<T> entry) {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<T>& held = entries_[thread];
    std::swap(held, entry);
    return entry;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<DWORD, std::unique_ptr<T>> entries_;
};

}  // namespace platform
