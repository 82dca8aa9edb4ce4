// Services through the exports: the Services field, a service host's
// description and its report line for Wine's own services and for a test
// service that the tests make and delete; and the typed commands that start,
// stop and restart a service.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/content_exports.h"
#include "support/plugin_under_test.h"
#include "support/test_service.h"

using test_support::Content;
using test_support::ListAll;
using test_support::ListedEntry;
using test_support::Plugin;
using test_support::TestService;

namespace {

constexpr int DescriptionField = 10;
constexpr int ServicesField = 32;
constexpr int StringType = 8;

// The listed name of the process of that PID; empty when the listing does not show it.
std::string ListedNameOf(const std::vector<ListedEntry>& entries, DWORD pid) {
  std::string ending = test_support::PidEnding(pid);
  for (const ListedEntry& entry : entries) {
    if (entry.name.size() > ending.size() && entry.name.compare(entry.name.size() - ending.size(), ending.size(),
                                                                ending) == 0) {
      return entry.name;
    }
  }
  return "";
}

// The first listed process of that image; empty when none is listed.
std::string ListedNameOf(const std::vector<ListedEntry>& entries, const std::string& image) {
  for (const ListedEntry& entry : entries) {
    if (entry.name.size() == image.size() + 9 && _strnicmp(entry.name.c_str(), image.c_str(), image.size()) == 0) {
      return entry.name;
    }
  }
  return "";
}

// A text field of a listed file through the ANSI export; "(none)" when it has no text.
std::string TextField(const std::string& name, int field) {
  std::string remote = "\\" + name;
  char value[2048] = {};
  int type = Content().GetValue(remote.data(), field, 0, value, sizeof(value), 0);
  return type == StringType ? std::string(value) : "(none)";
}

// The same through the Unicode export, as UTF-8.
std::string WideTextField(const std::string& name, int field) {
  std::wstring remote = L"\\" + std::wstring(name.begin(), name.end());
  WCHAR value[1024] = {};
  int type = Content().GetValueW(remote.data(), field, 0, value, sizeof(value), 0);
  if (type != 11) return "(none)";
  char text[2048];
  int length = WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text), nullptr, nullptr);
  return length > 0 ? std::string(text) : "(none)";
}

// The report of a listed file, copied out as the host copies it.
std::string ReportOf(const std::string& name) {
  std::string remote = "\\" + name;
  std::string local = test_support::TemporaryFile("svc");
  EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr), 0) << name;
  std::string report = test_support::ReadWholeFile(local);
  DeleteFileA(local.c_str());
  return report;
}

constexpr char ServicesLabel[] = "Services ------------------------| ";

// The report's line after "HandleCount": the Services line, or the empty line that ends the section.
std::string LineAfterHandleCount(const std::string& report) {
  size_t handles = report.find("HandleCount ---------------------| ");
  if (handles == std::string::npos) return "(no HandleCount line)";
  size_t start = report.find("\r\n", handles);
  if (start == std::string::npos) return "(no line end)";
  start += 2;
  return report.substr(start, report.find("\r\n", start) - start);
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    ASSERT_NE(Content().GetValue, nullptr);
  }
};

}  // namespace

TEST_F(Services, WinesPlugAndPlayServiceIsNamedInItsProcesssFieldsAndReport) {
  std::vector<ListedEntry> entries = ListAll(Plugin());
  std::string plugPlay = ListedNameOf(entries, "plugplay.exe");
  ASSERT_FALSE(plugPlay.empty()) << "Wine runs its plug and play service in plugplay.exe";
  EXPECT_EQ(TextField(plugPlay, ServicesField), "PlugPlay");
  EXPECT_EQ(WideTextField(plugPlay, ServicesField), "PlugPlay");
  EXPECT_EQ(TextField(plugPlay, DescriptionField), "Plug and Play Service");
  EXPECT_EQ(WideTextField(plugPlay, DescriptionField), "Plug and Play Service");
  EXPECT_EQ(LineAfterHandleCount(ReportOf(plugPlay)), std::string(ServicesLabel) + "PlugPlay (Plug and Play Service)");

  // A process that runs none: no Services text, its own description, no line.
  std::string own = ListedNameOf(entries, GetCurrentProcessId());
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(TextField(own, ServicesField), "(none)");
  EXPECT_EQ(WideTextField(own, ServicesField), "(none)");
  EXPECT_EQ(LineAfterHandleCount(ReportOf(own)), "");
}

TEST_F(Services, ATestServiceIsNamedInItsProcesssFieldsAndReportWhileItRuns) {
  TestService service("Field");
  ASSERT_TRUE(service.Made());
  ASSERT_TRUE(service.Start());
  std::string listed = ListedNameOf(ListAll(Plugin()), service.Pid());
  ASSERT_EQ(listed, test_support::ListedName("service_host.exe", service.Pid()));
  EXPECT_EQ(TextField(listed, ServicesField), service.Name());
  EXPECT_EQ(WideTextField(listed, ServicesField), service.Name());
  EXPECT_EQ(TextField(listed, DescriptionField), service.DisplayName());
  EXPECT_EQ(LineAfterHandleCount(ReportOf(listed)),
            ServicesLabel + service.Name() + " (" + service.DisplayName() + ")");
}

// ---- The service commands -------------------------------------------------------

namespace {

constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;
constexpr int LogDetails = 3;

struct Request {
  int type;
  std::string text;
};
std::vector<Request> Requests;
std::vector<std::string> LogLines;
BOOL Answer = FALSE;

BOOL WINAPI RecordRequest(int, int type, char*, char* text, char*, int) {
  Requests.push_back({type, text != nullptr ? text : ""});
  return type == QuestionYesNo ? Answer : TRUE;
}

void WINAPI RecordLog(int, int type, char* text) {
  if (type == LogDetails && text != nullptr) LogLines.push_back(text);
}

int Type(const std::string& line) {
  Requests.clear();
  LogLines.clear();
  std::string verb = "quote " + line;
  char directory[] = "\\";
  return Plugin().FsExecuteFile(nullptr, directory, verb.data());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one question and the one message of the last line typed, in order.
// The question and the message, their wrapped lines joined again.
std::string Asked() {
  return Requests.size() >= 1 && Requests[0].type == QuestionYesNo ? test_support::Flat(Requests[0].text) : "";
}
std::string Told() {
  return !Requests.empty() && Requests.back().type == MessageOk ? test_support::Flat(Requests.back().text) : "";
}

// How the service's name and display name are named in messages and log lines.
std::string Named(const TestService& service) { return service.Name() + " (" + service.DisplayName() + ")"; }

class ServiceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    Answer = FALSE;
    Plugin().FsInit(9, nullptr, reinterpret_cast<void*>(&RecordLog), reinterpret_cast<void*>(&RecordRequest));
  }
  void TearDown() override { Plugin().FsInit(9, nullptr, nullptr, nullptr); }
};

// The saved listing's record of a process, by the header's names; empty when the file has none.
std::vector<std::pair<std::string, std::string>> SavedRecordOf(const std::string& csv, const std::string& name) {
  // Quoted fields may hold commas and line ends.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (size_t at = csv.rfind('\xBF', 2) == 2 ? 3 : 0; at < csv.size(); ++at) {
    char c = csv[at];
    if (quoted) {
      if (c == '"' && at + 1 < csv.size() && csv[at + 1] == '"') {
        field += '"';
        ++at;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
    } else if (c == '\r' && at + 1 < csv.size() && csv[at + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      records.emplace_back();
      ++at;
    } else {
      field += c;
    }
  }
  std::vector<std::pair<std::string, std::string>> record;
  for (const std::vector<std::string>& row : records) {
    if (row.empty() || row[0] != name) continue;
    for (size_t index = 0; index < row.size() && index < records[0].size(); ++index) {
      record.emplace_back(records[0][index], row[index]);
    }
  }
  return record;
}

std::string ValueIn(const std::vector<std::pair<std::string, std::string>>& record, const std::string& column) {
  for (const auto& [name, value] : record) {
    if (name == column) return value;
  }
  return "(no column)";
}

}  // namespace

TEST_F(ServiceCommands, StartStopAnsweredNoStopByDisplayNameRestartByProcessFileAndSave) {
  TestService service("Commands");
  ASSERT_TRUE(service.Made());

  EXPECT_EQ(Type("service start " + service.Name()), 0);
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
  DWORD first = service.Pid();
  EXPECT_EQ(Told(), Named(service) + " is running (PID " + std::to_string(first) + ").");
  EXPECT_EQ(LogLines, std::vector<std::string>{"Started the service " + Named(service)});

  // The column of save, while it runs.
  std::string file = test_support::TemporaryFile("svc");
  DeleteFileA(file.c_str());
  EXPECT_EQ(Type("save " + file), 0);
  std::vector<std::pair<std::string, std::string>> record =
      SavedRecordOf(test_support::ReadWholeFile(file), test_support::ListedName("service_host.exe", first));
  DeleteFileA(file.c_str());
  EXPECT_EQ(ValueIn(record, "Services"), service.Name());
  EXPECT_EQ(ValueIn(record, "Description"), service.DisplayName());

  // No leaves it running and says nothing more.
  Answer = FALSE;
  EXPECT_EQ(Type("service stop " + service.Name()), 0);
  EXPECT_EQ(Asked(), "Stop the service " + Named(service) + "?");
  EXPECT_EQ(Requests.size(), 1u);
  EXPECT_TRUE(LogLines.empty());
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));

  // The display name, in any case, names it too.
  Answer = TRUE;
  std::string display = service.DisplayName();
  CharUpperBuffA(display.data(), static_cast<DWORD>(display.size()));
  EXPECT_EQ(Type("service stop \"" + display + "\""), 0);
  EXPECT_EQ(Told(), Named(service) + " is stopped.");
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(LogLines, std::vector<std::string>{"Stopped the service " + Named(service)});

  // A process file means the services it runs; a restart runs each in a new process.
  ASSERT_TRUE(service.Start());
  DWORD second = service.Pid();
  test_support::ListAll(Plugin());
  EXPECT_EQ(Type("service restart " + test_support::ListedName("service_host.exe", second)), 0);
  EXPECT_EQ(Asked(), "Restart the service " + Named(service) + "?");
  EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
  DWORD third = service.Pid();
  EXPECT_NE(third, second);
  EXPECT_EQ(Told(), Named(service) + " is running (PID " + std::to_string(third) + ").");
  EXPECT_EQ(LogLines, (std::vector<std::string>{"Stopped the service " + Named(service),
                                                "Started the service " + Named(service)}));
}

TEST_F(ServiceCommands, StopNamesTheRunningDependentInItsQuestionAndStopsItFirst) {
  TestService needed("Needed");
  ASSERT_TRUE(needed.Made());
  TestService dependent("Dependent", needed.Name());
  ASSERT_TRUE(dependent.Made());
  ASSERT_TRUE(needed.Start());
  ASSERT_TRUE(dependent.Start());

  Answer = FALSE;
  EXPECT_EQ(Type("service stop " + needed.Name()), 0);
  EXPECT_EQ(Asked(), test_support::Flat("Stop the service " + Named(needed) +
                                        "?\n\nThis service depends on it and stops too:\n" + Named(dependent)));
  EXPECT_EQ(dependent.State(), static_cast<DWORD>(SERVICE_RUNNING));

  Answer = TRUE;
  EXPECT_EQ(Type("service stop " + needed.Name()), 0);
  EXPECT_EQ(needed.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(dependent.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Told(), test_support::Flat(Named(dependent) + ", which depends on it, is stopped.\n" + Named(needed) +
                                       " is stopped."));
  EXPECT_EQ(LogLines, (std::vector<std::string>{"Stopped the service " + Named(dependent),
                                                "Stopped the service " + Named(needed)}));
}

// The system's text of an error, as the messages give it: one line, no full stop.
std::string SystemText(DWORD error) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof(text), nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

TEST_F(ServiceCommands, AServiceThatAcceptsNoStopADisabledOneAndANameOfNoServiceAreRefusedWithTheirReasons) {
  TestService stubborn("NoStop", "", "nostop");
  ASSERT_TRUE(stubborn.Made());
  ASSERT_TRUE(stubborn.Start());
  TestService disabled("Disabled", "", "", SERVICE_DISABLED);
  ASSERT_TRUE(disabled.Made());
  struct Case {
    std::string line;
    std::string reason;
  } cases[] = {
      {"service stop " + stubborn.Name(), stubborn.Name() + ": refused: it accepts no stop"},
      {"service restart " + stubborn.Name(), stubborn.Name() + ": refused: it accepts no stop"},
      {"service start RavletNoSuchService", "RavletNoSuchService: no service has that name or display name"},
      {"service start " + disabled.Name(), disabled.Name() + ": " + SystemText(ERROR_SERVICE_DISABLED)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Type(c.line), 0) << c.line;
    EXPECT_EQ(Asked(), "") << c.line;
    EXPECT_TRUE(Contains(Told(), c.reason)) << c.line << "\n" << Told();
    EXPECT_TRUE(LogLines.empty()) << c.line;
  }
  EXPECT_EQ(stubborn.State(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(disabled.State(), static_cast<DWORD>(SERVICE_STOPPED));
}
