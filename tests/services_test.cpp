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
