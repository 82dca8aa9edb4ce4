// The host's request callback of the UTF-16 exports, as a test sees it: each
// request recorded with its type and text, and every question answered as
// the test says.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

struct RecordedRequest {
  int type;
  std::wstring text;
};
inline std::vector<RecordedRequest> Requests;
inline BOOL Answer = FALSE;

inline BOOL WINAPI RecordRequest(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* text, WCHAR* /*returned*/,
                                 int /*maximumLength*/) {
  Requests.push_back({type, text != nullptr ? text : L""});
  return Answer;
}

}  // namespace test_support
