// The memory lines in the host's window: windows shaped like the host's are
// made before the module is loaded, then a listing through the exports
// writes into them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostpanel/memory_status_lines.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "report/format.h"
#include "support/plugin_under_test.h"

namespace {

// The module looks for the host's main window and its panels by these class names.
const char HostClass[] = "TTOTAL_CMD";
const char PanelClass[] = "TMyPanel";
// Every window made by Create starts with this text, so a label that still shows it was not
// written to.
const char Untouched[] = "untouched";

void RegisterClassOnce(const char* name) {
  WNDCLASSA windowClass{};
  // DefWindowProcA stores the text that WM_SETTEXT brings, so a label keeps what the module writes
  // and TextOf can read it back.
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
}

// DestroyWindow works only on the thread that created the window, so an OwnedWindow must be
// released on the thread that made it.
struct WindowTraits {
  using Type = HWND;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type window) noexcept { return window == nullptr; }
  static bool Close(Type window) noexcept { return DestroyWindow(window) != FALSE; }
};
using OwnedWindow = platform::UniqueResource<WindowTraits>;

// Without a parent this makes a top-level window, otherwise a child. Neither style includes
// WS_VISIBLE, so the tests show nothing on the screen.
HWND Create(const char* className, HWND parent, int x, int y, int width, int height) {
  DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW;
  return CreateWindowExA(0, className, Untouched, style, x, y, width, height, parent, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// One direct child of the main window: a TMyPanel, or another class, with
// `labels` TMyPanel children, each after a child of another class.
struct ChildShape {
  const char* className;
  // The horizontal position matters to the tests: of the two file panels, the one further left
  // gets the RAM line.
  int x, y;
  int labels;
};

struct HostWindow {
  // Only the main window is owned. Destroying it destroys its children as well, so the handles in
  // the two lists below must not be closed separately.
  OwnedWindow main;
  std::vector<HWND> children;             // direct children, in creation order
  std::vector<std::vector<HWND>> labels;  // TMyPanel children of each direct child
};

// Fills a host passed in by the caller instead of returning one, because ASSERT needs a function
// that returns void.
void Build(HostWindow& host, const char* mainClass, const std::vector<ChildShape>& shape) {
  RegisterClassOnce(HostClass);
  RegisterClassOnce(PanelClass);
  RegisterClassOnce("TTOTAL_CMD2");
  host.main.Reset(Create(mainClass, nullptr, 10, 10, 900, 700));
  ASSERT_TRUE(host.main);
  for (const ChildShape& child : shape) {
    HWND window = Create(child.className, host.main.Get(), child.x, child.y, 300, 300);
    ASSERT_NE(window, nullptr);
    host.children.push_back(window);
    // A list is added for children without labels too, so that the indexes of children and labels
    // stay the same.
    host.labels.emplace_back();
    for (int label = 0; label < child.labels; ++label) {
      // The window of another class ahead of each panel makes sure that only TMyPanel children
      // count as labels: the third label is the sixth child window created here.
      ASSERT_NE(Create("STATIC", window, 0, label * 20, 10, 10), nullptr);
      HWND panel = Create(PanelClass, window, 0, label * 20 + 10, 100, 10);
      ASSERT_NE(panel, nullptr);
      host.labels.back().push_back(panel);
    }
  }
}

std::string TextOf(HWND window) {
  char text[256];
  // A length of 0 means an empty text or a failed call, and both give an empty string. Text beyond
  // 255 characters is cut off.
  int length = GetWindowTextA(window, text, sizeof(text));
  return std::string(text, length > 0 ? length : 0);
}

// The module loaded for one case and unloaded after it.
struct LoadedModule {
  HMODULE module = nullptr;
  test_support::PluginExports exports;
  // The module looks for the host's windows while it loads, so a test builds them before it
  // creates this object. If loading fails, the exports stay unresolved and the caller checks the
  // module handle.
  LoadedModule() {
    module = LoadLibraryA(test_support::ModulePath().c_str());
    exports.module = module;
    if (module != nullptr) {
      test_support::Resolve(module, "FsFindFirst", exports.FsFindFirst);
      test_support::Resolve(module, "FsFindNext", exports.FsFindNext);
      test_support::Resolve(module, "FsFindClose", exports.FsFindClose);
    }
  }
  // A copy would free the same module a second time.
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() {
    if (module != nullptr) FreeLibrary(module);
  }
};

// A byte count in megabytes with two decimals, rounded half up, worked out in integers.
std::string Megabytes(uint64_t bytes, char separator) {
  // Adding half a unit before the division rounds half up. For 131072 bytes this is (26214400 +
  // 1048576) / 2097152 = 13, shown as 0.13, where the exact value is 12.5 hundredths. The product
  // fits 64 bits up to roughly 80 PiB.
  uint64_t hundredths = (bytes * 200 + 1048576) / (2 * 1048576);
  char text[32];
  // The two-digit field keeps the leading zero: 105 hundredths become 1.05, not 1.5.
  std::snprintf(text, sizeof(text), "%llu%c%02llu", static_cast<unsigned long long>(hundredths / 100),
                separator, static_cast<unsigned long long>(hundredths % 100));
  return text;
}

// Checks a written line: its prefix and total exactly, its free amount within
// what the system reported around the listing (free memory moves meanwhile).
void ExpectMemoryLine(const std::string& line, const char* prefix, uint64_t freeBefore, uint64_t freeAfter,
                      uint64_t total, char separator) {
  const std::string ending = " mb of " + Megabytes(total, separator) + " mb free";
  ASSERT_EQ(line.compare(0, std::strlen(prefix), prefix), 0) << line;
  // Makes sure that something stands between the prefix and the ending, so the subtraction for the
  // amount below cannot wrap around.
  ASSERT_GT(line.size(), std::strlen(prefix) + ending.size()) << line;
  ASSERT_EQ(line.compare(line.size() - ending.size(), ending.size(), ending), 0) << line;
  std::string free = line.substr(std::strlen(prefix), line.size() - std::strlen(prefix) - ending.size());
  // The shortest amount is "0.00". Four characters also make the index of the separator, third
  // from the end, valid.
  ASSERT_GE(free.size(), 4u) << line;
  EXPECT_EQ(free[free.size() - 3], separator) << line;
  // strtod reads a point in the C locale, which a program starts with, so a comma has to be
  // replaced first.
  free[free.size() - 3] = '.';
  double shown = std::strtod(free.c_str(), nullptr);
  // Free memory can also leave the span of the two readings between them, hence 64 MB of slack on
  // either side. The division comes first and yields a double, so a small amount gives a negative
  // limit instead of wrapping.
  double low = std::min(freeBefore, freeAfter) / 1048576.0 - 64;
  double high = std::max(freeBefore, freeAfter) / 1048576.0 + 64;
  EXPECT_GE(shown, low) << line;
  EXPECT_LE(shown, high) << line;
}

// The indexes count direct children of every class, not just panels, and match those of
// HostWindow::labels.
struct Expectation {
  int ramChild = -1;  // index of the direct child whose third label gets the RAM line; -1 none
  int swapChild = -1;
};

// Lists once and checks every label: the two expected ones carry the lines,
// all others keep their text.
void ListAndCheck(const LoadedModule& loaded, const HostWindow& host, Expectation expected, char separator = '.') {
  // The lines carry the 64-bit counts of GlobalMemoryStatusEx, in either build.
  MEMORYSTATUSEX before{};
  // GlobalMemoryStatusEx fails unless the size is filled in beforehand.
  before.dwLength = sizeof(before);
  GlobalMemoryStatusEx(&before);
  // The listing runs between the two readings, so the figures it writes can be compared with both.
  test_support::ListAll(loaded.exports);
  MEMORYSTATUSEX after{};
  after.dwLength = sizeof(after);
  GlobalMemoryStatusEx(&after);
  for (size_t child = 0; child < host.labels.size(); ++child) {
    for (size_t label = 0; label < host.labels[child].size(); ++label) {
      std::string text = TextOf(host.labels[child][label]);
      SCOPED_TRACE("child " + std::to_string(child) + " label " + std::to_string(label));
      // Only a label with index 2, the third of its panel, can carry a line. In a panel with fewer
      // labels this is never reached.
      if (label == 2 && static_cast<int>(child) == expected.ramChild) {
        ExpectMemoryLine(text, "RAM: ", before.ullAvailPhys, after.ullAvailPhys, after.ullTotalPhys, separator);
      } else if (label == 2 && static_cast<int>(child) == expected.swapChild) {
        ExpectMemoryLine(text, "SWP: ", before.ullAvailPageFile, after.ullAvailPageFile,
                         after.ullTotalPageFile, separator);
      } else {
        EXPECT_EQ(text, Untouched);
      }
    }
  }
  // The panels and the main window are checked too, so a line written to a parent instead of its
  // label is noticed.
  for (HWND child : host.children) EXPECT_EQ(TextOf(child), Untouched);
  EXPECT_EQ(TextOf(host.main.Get()), Untouched);
}

}  // namespace

// The second and third TMyPanel children count as the file panels, and the one further left gets
// RAM. With left edges at 450 and 5, the third is the left one, which gives {2, 1}. A fourth panel
// at 0 changes nothing between panels at 400 and 300.
TEST(HostPanels, LabelsOfHostWindowsOfEveryShape) {
  struct Case {
    const char* name;
    const char* mainClass;
    std::vector<ChildShape> children;
    // The RAM child comes first, then the SWP child. In the case with other classes the panels are
    // children 1, 3 and 5, so the second and third of them give {3, 5}.
    Expectation expected;
  } cases[] = {
      {"panels in order",
       HostClass,
       {{PanelClass, 0, 0, 1}, {PanelClass, 0, 40, 4}, {PanelClass, 400, 40, 3}},
       {1, 2}},
      {"the left panel is the third child",
       HostClass,
       {{PanelClass, 0, 0, 0}, {PanelClass, 450, 40, 3}, {PanelClass, 5, 40, 3}},
       {2, 1}},
      {"equal left edges: the third child counts as left",
       HostClass,
       {{PanelClass, 0, 0, 0}, {PanelClass, 20, 0, 3}, {PanelClass, 20, 320, 3}},
       {2, 1}},
      {"other classes between the panels are passed over",
       HostClass,
       {{"STATIC", 0, 0, 3}, {PanelClass, 0, 0, 0}, {"STATIC", 0, 0, 3}, {PanelClass, 0, 40, 3},
        {"STATIC", 0, 0, 3}, {PanelClass, 400, 40, 3}},
       {3, 5}},
      {"a fourth panel is not a file panel",
       HostClass,
       {{PanelClass, 0, 0, 0}, {PanelClass, 400, 40, 3}, {PanelClass, 300, 40, 3}, {PanelClass, 0, 40, 3}},
       {2, 1}},
      {"the left panel has only two labels",
       HostClass,
       {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 2}, {PanelClass, 400, 40, 3}},
       {-1, 2}},
      {"too few panels", HostClass, {{PanelClass, 0, 0, 3}, {PanelClass, 400, 40, 3}}, {-1, -1}},
      {"no panels", HostClass, {{"STATIC", 0, 0, 3}, {"STATIC", 0, 40, 3}, {"STATIC", 400, 40, 3}}, {-1, -1}},
      {"a class that only begins like the host's",
       "TTOTAL_CMD2",
       {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 3}, {PanelClass, 400, 40, 3}},
       {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostWindow host;
    Build(host, c.mainClass, c.children);
    // Declared after the host on purpose: the windows exist when the module loads, and the module
    // is unloaded before they are destroyed.
    LoadedModule loaded;
    ASSERT_NE(loaded.module, nullptr);
    ListAndCheck(loaded, host, c.expected);
  }
}

TEST(HostPanels, EveryCloseRewritesTheLinesAlsoWithoutAListing) {
  HostWindow host;
  Build(host, HostClass, {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 3}, {PanelClass, 400, 40, 3}});
  LoadedModule loaded;
  ASSERT_NE(loaded.module, nullptr);
  ListAndCheck(loaded, host, {1, 2});
  // Overwrites the lines from the listing, so that what is read below can come only from the
  // close.
  SetWindowTextA(host.labels[1][2], "host text");
  SetWindowTextA(host.labels[2][2], "host text");
  // No search belongs to this handle, yet the close reports success and writes both lines again.
  EXPECT_EQ(loaded.exports.FsFindClose(INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(TextOf(host.labels[1][2]).compare(0, 5, "RAM: "), 0);
  EXPECT_EQ(TextOf(host.labels[2][2]).compare(0, 5, "SWP: "), 0);
}

TEST(HostPanels, TheLinesUseTheDecimalSeparatorOfTheLoadingThreadsLocale) {
  HostWindow host;
  Build(host, HostClass, {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 3}, {PanelClass, 400, 40, 3}});
  LCID saved = GetThreadLocale();
  ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
  LoadedModule loaded;
  // The old locale is back before the listing runs, so commas in the lines prove that the
  // separator was read during loading and not at each write.
  SetThreadLocale(saved);
  ASSERT_NE(loaded.module, nullptr);
  ListAndCheck(loaded, host, {1, 2}, ',');
}

TEST(HostPanels, OnlyTheFirstHostWindowInTheTopLevelOrderIsUsed) {
  const std::vector<ChildShape> shape = {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 3}, {PanelClass, 400, 40, 3}};
  HostWindow first, second;
  Build(first, HostClass, shape);
  Build(second, HostClass, shape);
  // Puts the first window in front of the one created later without moving, sizing or activating
  // it. The next check confirms that the system's own search meets it first.
  SetWindowPos(first.main.Get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_EQ(FindWindowA(HostClass, nullptr), first.main.Get());
  LoadedModule loaded;
  ASSERT_NE(loaded.module, nullptr);
  ListAndCheck(loaded, first, {1, 2});
  // This second listing writes to the first host again, while the labels of the second one must
  // still be untouched.
  ListAndCheck(loaded, second, {-1, -1});
}

// The search for the window happens only during loading, so a later host gets no lines, while
// listing itself must go on working.
TEST(HostPanels, AHostWindowMadeAfterLoadingIsNeverFound) {
  LoadedModule loaded;
  ASSERT_NE(loaded.module, nullptr);
  HostWindow host;
  Build(host, HostClass, {{PanelClass, 0, 0, 0}, {PanelClass, 0, 40, 3}, {PanelClass, 400, 40, 3}});
  EXPECT_FALSE(test_support::ListAll(loaded.exports).empty());  // listing still works
  ListAndCheck(loaded, host, {-1, -1});
}

// The lines themselves, from fixed figures that a real machine does not give.
namespace {

MEMORYSTATUS FakeStatus;
MEMORYSTATUSEX FakeStatusEx;
bool ExtendedCallPresent = true;
// Keeps the texts in the order they were written, over both labels, because that order is part of
// what is checked.
std::vector<std::string> WrittenTexts;

void WINAPI ReadFakeMemoryStatus(LPMEMORYSTATUS status) {
  // The caller has to fill in the size before the call. The copy below then overwrites the whole
  // structure, so the tests set the size in the fake as well.
  EXPECT_EQ(status->dwLength, sizeof(MEMORYSTATUS));
  *status = FakeStatus;
}

BOOL WINAPI ReadFakeMemoryStatusEx(LPMEMORYSTATUSEX status) {
  EXPECT_EQ(status->dwLength, sizeof(MEMORYSTATUSEX));
  *status = FakeStatusEx;
  return TRUE;
}

// The system as the memory lines see it: GlobalMemoryStatusEx is the fake, or missing.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  // A name whose high word is zero is an ordinal and not a pointer, and comparing it as text would
  // read an invalid address.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "GlobalMemoryStatusEx") == 0) {
    return ExtendedCallPresent ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(ReadFakeMemoryStatusEx))
                               : nullptr;
  }
  return GetProcAddress(module, name);
}

// Replaces the memory calls for as long as it lives. The destructor puts the real ones back, also
// when an ASSERT leaves the test early.
class FakeMemorySystem {
 public:
  FakeMemorySystem() {
    platform::SystemLoader().GetProcAddress = FakeGetProcAddress;
    ReadMemoryStatus = ReadFakeMemoryStatus;
  }
  ~FakeMemorySystem() {
    platform::UseRealSystemLoader();
    ReadMemoryStatus = GlobalMemoryStatus;
    // The test declares this object after its windows, so it is destroyed first and the labels are
    // cleared before their windows go.
    RamStatusLabel = nullptr;
    SwapStatusLabel = nullptr;
  }
};

LRESULT CALLBACK RecordingLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Records each text on its way to the window, so two writes to one label would show as two
  // entries.
  if (message == WM_SETTEXT && lParam != 0) WrittenTexts.emplace_back(reinterpret_cast<const char*>(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TEST(MemoryLines, FiguresInMegabytesPageFileLineFirst) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = RecordingLabelProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "RecordingLabel";
  RegisterClassA(&windowClass);
  OwnedWindow ram(CreateWindowExA(0, "RecordingLabel", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr));
  OwnedWindow swap(CreateWindowExA(0, "RecordingLabel", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr));
  ASSERT_TRUE(ram && swap);
  ReadDecimalSeparator();
  FakeMemorySystem system;
  ExtendedCallPresent = false;  // the old call and its 32-bit counts

  FakeStatus = MEMORYSTATUS{};
  FakeStatus.dwLength = sizeof(FakeStatus);
  FakeStatus.dwAvailPhys = 536870912;
  FakeStatus.dwTotalPhys = 1073741824;
  FakeStatus.dwAvailPageFile = 131072;  // 0.125: the half rounds up
  // One byte short of 4 GiB, which rounds up to 4096.00 MB. Read as a signed 32-bit number it
  // would be negative.
  FakeStatus.dwTotalPageFile = 0xFFFFFFFF;
  RamStatusLabel = ram.Get();
  SwapStatusLabel = swap.Get();
  WrittenTexts.clear();
  UpdateHostMemoryStatus();
  EXPECT_EQ(WrittenTexts, (std::vector<std::string>{"SWP: 0.13 mb of 4096.00 mb free",
                                                    "RAM: 512.00 mb of 1024.00 mb free"}));

  // A label that was not found is skipped.
  RamStatusLabel = nullptr;
  FakeStatus.dwAvailPageFile = 0;
  WrittenTexts.clear();
  UpdateHostMemoryStatus();
  EXPECT_EQ(WrittenTexts, (std::vector<std::string>{"SWP: 0.00 mb of 4096.00 mb free"}));

  // Where the Ex call exists, its 64-bit counts are shown, beyond 4 GiB too.
  ExtendedCallPresent = true;
  FakeStatusEx = MEMORYSTATUSEX{};
  FakeStatusEx.dwLength = sizeof(FakeStatusEx);
  // This is 24099 MB and 700416 bytes, and the rest, 66.8 hundredths, rounds to .67.
  FakeStatusEx.ullTotalPhys = 25270333440ull;
  FakeStatusEx.ullAvailPhys = 5ull << 30;
  FakeStatusEx.ullTotalPageFile = 1ull << 40;
  // The lower 32 bits are all zero, so a count cut to 32 bits would show 0.00 instead of 4096.00.
  FakeStatusEx.ullAvailPageFile = 0x100000000ull;
  RamStatusLabel = ram.Get();
  WrittenTexts.clear();
  UpdateHostMemoryStatus();
  EXPECT_EQ(WrittenTexts, (std::vector<std::string>{"SWP: 4096.00 mb of 1048576.00 mb free",
                                                    "RAM: 5120.00 mb of 24099.67 mb free"}));
}
