// The module's content-field exports as the host resolves them.
#pragma once

#include <windows.h>

#include "support/plugin_under_test.h"

namespace test_support {

struct ContentExports {
  int(WINAPI* GetSupportedField)(int, char*, char*, int) = nullptr;
  int(WINAPI* GetValue)(char*, int, int, void*, int, int) = nullptr;
  int(WINAPI* GetValueW)(WCHAR*, int, int, void*, int, int) = nullptr;
  int(WINAPI* GetDefaultSortOrder)(int) = nullptr;
  BOOL(WINAPI* GetDefaultView)(char*, char*, char*, char*, int) = nullptr;
};

// Resolved once per test program, after FsInit, as the host does.
inline const ContentExports& Content() {
  static ContentExports exports = [] {
    ContentExports e;
    HMODULE module = Plugin().module;
    if (module != nullptr) {
      Resolve(module, "FsContentGetSupportedField", e.GetSupportedField);
      Resolve(module, "FsContentGetValue", e.GetValue);
      Resolve(module, "FsContentGetValueW", e.GetValueW);
      Resolve(module, "FsContentGetDefaultSortOrder", e.GetDefaultSortOrder);
      Resolve(module, "FsContentGetDefaultView", e.GetDefaultView);
      Plugin().FsInit(1, nullptr, nullptr, nullptr);
    }
    return e;
  }();
  return exports;
}

}  // namespace test_support
