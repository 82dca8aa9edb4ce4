// The host's request and log callbacks behind CommandHost: the interface's
// own, else the other one's with the texts converted.
#include "commands/command_host.h"

#include <string>

#include "commands/command_texts.h"
#include "platform/text_encoding.h"
#include "host_interface/host_interface.h"
#include "host_interface/host_callbacks.h"
#include "listed_files/back_end_choice.h"

namespace {

const wchar_t RequestTitle[] = L"Task manager";

// Whether a call goes through the Unicode callback: the interface's own, or
// the only one the host gave.
bool ThroughWide(bool unicode, bool hasWide, bool hasAnsi) { return hasWide && (unicode || !hasAnsi); }

// The host's answer to a message or a question; none when it gave no request callback.
std::optional<bool> RequestFromHost(bool unicode, int requestType, const std::wstring& text) {
  std::wstring message = WrappedMessage(text);
  if (ThroughWide(unicode, HostRequestCallbackW != nullptr, HostRequestCallback != nullptr)) {
    std::wstring title(RequestTitle);
    WCHAR returned[MAX_PATH] = {};
    return HostRequestCallbackW(PluginNumber, requestType, title.data(), message.data(), returned, MAX_PATH) != FALSE;
  }
  if (HostRequestCallback == nullptr) return std::nullopt;
  std::string title = platform::Utf16ToAnsi(RequestTitle);
  std::string ansiMessage = platform::Utf16ToAnsi(message);
  char returned[MAX_PATH] = {};
  return HostRequestCallback(PluginNumber, requestType, title.data(), ansiMessage.data(), returned, MAX_PATH) != FALSE;
}

// A text asked of the host (a folder): the host's answer, with defaultText
// offered; none when the user cancelled or there is no request callback.
std::optional<std::wstring> RequestTextFromHost(bool unicode, int requestType, const std::wstring& text,
                                                const std::wstring& defaultText) {
  constexpr size_t ReturnedLength = 32768;
  if (ThroughWide(unicode, HostRequestCallbackW != nullptr, HostRequestCallback != nullptr)) {
    std::wstring title(RequestTitle);
    std::wstring message(text);
    std::wstring returned(defaultText.substr(0, ReturnedLength - 1));
    returned.resize(ReturnedLength, L'\0');
    if (!HostRequestCallbackW(PluginNumber, requestType, title.data(), message.data(), returned.data(),
                              static_cast<int>(ReturnedLength))) {
      return std::nullopt;
    }
    return std::wstring(returned.c_str());
  }
  if (HostRequestCallback == nullptr) return std::nullopt;
  std::string title = platform::Utf16ToAnsi(RequestTitle);
  std::string message = platform::Utf16ToAnsi(text);
  std::string returned = platform::Utf16ToAnsi(defaultText).substr(0, ReturnedLength - 1);
  returned.resize(ReturnedLength, '\0');
  if (!HostRequestCallback(PluginNumber, requestType, title.data(), message.data(), returned.data(),
                           static_cast<int>(ReturnedLength))) {
    return std::nullopt;
  }
  return platform::AnsiToUtf16(returned.c_str());
}

void WriteLogLine(bool unicode, LogKind kind, const std::wstring& text) {
  int type = kind == LogKind::Details ? LogMessageDetails : LogMessageImportantError;
  if (ThroughWide(unicode, HostLogCallbackW != nullptr, HostLogCallback != nullptr)) {
    std::wstring line(text);
    HostLogCallbackW(PluginNumber, type, line.data());
    return;
  }
  if (HostLogCallback == nullptr) return;
  std::string line = platform::Utf16ToAnsi(text);
  HostLogCallback(PluginNumber, type, line.data());
}

}  // namespace

CommandHost CommandHostFor(bool unicode) {
  CommandHost host;
  host.canRequest = HostRequestCallbackW != nullptr || HostRequestCallback != nullptr;
  host.askFolder = [unicode](const std::wstring& text, const std::wstring& defaultFolder) {
    return RequestTextFromHost(unicode, RequestTargetFolder, text, defaultFolder);
  };
  // What the host answers to a message means nothing: it was shown.
  host.showMessage = [unicode](const std::wstring& text) {
    return RequestFromHost(unicode, RequestMessageOk, text).has_value();
  };
  host.askYesNo = [unicode](const std::wstring& text) {
    return RequestFromHost(unicode, RequestMessageYesNo, text).value_or(false);
  };
  host.writeLog = [unicode](LogKind kind, const std::wstring& line) { WriteLogLine(unicode, kind, line); };
  host.showPathInPanel = [](const std::wstring&) { return PanelPath::NoBuffer; };
  if (unicode) {
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      return ListedNameCheck(pid, std::wstring_view(fileName))(imageName);
    };
    host.listedCreationTime = [](DWORD pid, const std::wstring& fileName) {
      return ListedCreationTime(pid, std::wstring_view(fileName));
    };
  } else {
    // The ANSI line was widened as a whole; its names go back to the code page
    // they were typed in, which holds every one of them.
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      std::string ansiName = platform::Utf16ToAnsi(fileName);
      return ListedNameCheck(pid, std::string_view(ansiName))(imageName);
    };
    host.listedCreationTime = [](DWORD pid, const std::wstring& fileName) {
      std::string ansiName = platform::Utf16ToAnsi(fileName);
      return ListedCreationTime(pid, std::string_view(ansiName));
    };
  }
  return host;
}
