// The window inspector of the verb "open", driven through the built module as
// the host runs it: the dialog opens modally on this thread over windows that
// the test creates for itself, and a second thread uses it as a user would.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"

using namespace inspector_test;
using test_support::Plugin;

namespace {

// Runs the inspector dialog on real windows and compares what it shows and does with what the
// system reports about them. A fixture test creates its windows first, then hands Open or OpenOwn
// a callable that works on the dialog while the plugin call is still blocked in it.
// ExpectClosedNormally then judges how that call ended, and captured variables carry out whatever
// has to be checked after closing. One test opens no dialog and reads the dialog resource with a
// forward cursor instead. The priority class, the simple mode and the registry keys outlive a
// dialog, so the tests that change them put them back.
constexpr char TestWindowClass[] = "RavletInspectorTest";
// An item for a window without a title is looked up by its class name, so this window needs a
// class that no other test window has.
constexpr char UntitledWindowClass[] = "RavletUntitledWindow";
// Sent to a test window on its own thread: creates a child with the title in lParam.
constexpr UINT CreateChildMessage = WM_APP + 1;

// A window belongs to the thread that creates it. The driving lambda runs on another thread, so it
// sends CreateChildMessage and the child is created here, on the thread that owns the parent. The
// sender waits for the answer, which keeps the title in lParam valid long enough.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CreateChildMessage) {
    return reinterpret_cast<LRESULT>(CreateWindowExA(0, TestWindowClass,
                                                     reinterpret_cast<const char*>(lParam),
                                                     WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, window,
                                                     nullptr, GetModuleHandleA(nullptr), nullptr));
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The file name under which the listing shows a process of this image.
std::string RemoteName(DWORD pid, const char* imageName) {
  return "\\" + std::string(imageName) + test_support::PidEnding(pid);
}

// Gives eight uppercase hexadecimal digits padded with zeros, the form the dialog uses: 0x1A2B
// becomes "00001A2B" and a null handle "00000000". Window handles have only 32 significant bits,
// so the cast loses nothing in a 64-bit build.
std::string HandleText(HWND window) {
  char text[16];
  wsprintfA(text, "%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

// The rectangle is in screen coordinates, for child windows too. It starts as zeros, so a call
// that fails gives an empty rectangle and not random numbers.
RECT BoundsOf(HWND window) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  return bounds;
}

// True when at least one of the given bits is set. Expecting false for two styles joined with |
// therefore proves that both are clear.
bool HasExtendedStyle(HWND window, LONG style) {
  return (GetWindowLongA(window, GWL_EXSTYLE) & style) != 0;
}

class Inspector : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Both classes are registered from the same
  // structure with only the name changed, so they share one window procedure and
  // CreateChildMessage works for either.
  static void SetUpTestSuite() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    // A system colour can stand in for a brush handle if 1 is added to its index; the addition
    // keeps index 0 from looking like a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = TestWindowClass;
    RegisterClassA(&windowClass);
    windowClass.lpszClassName = UntitledWindowClass;
    RegisterClassA(&windowClass);
  }

  // A fatal failure in SetUp keeps the test body from running, so no test calls through a null
  // FsExecuteFile. The message names the module path that was tried.
  void SetUp() override { ASSERT_NE(Plugin().FsExecuteFile, nullptr) << test_support::ModulePath(); }

  // Runs on the thread that created the windows, which matters because DestroyWindow refuses
  // windows of other threads. It also runs after a failed ASSERT in the body. Windows that are
  // gone already are passed over.
  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
  }

  // The default style includes a system menu and makes the window visible and enabled, so it is
  // listed in simple mode too; tests that need another case pass their own style. The check is an
  // EXPECT because a fatal assertion cannot be used in a function that returns a value.
  HWND TopLevel(const char* title, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                DWORD extendedStyle = 0, const char* className = TestWindowClass) {
    HWND window = CreateWindowExA(extendedStyle, className, title, style, 120, 90, 320, 200, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    windows_.push_back(window);
    return window;
  }

  // The handle is not stored for TearDown, since the system destroys a child together with its
  // parent. The position 10, 20 is relative to the parent's client area, while the dialog shows
  // screen coordinates.
  HWND Child(HWND parent, const char* title, const char* className = TestWindowClass,
             DWORD style = WS_CHILD | WS_VISIBLE) {
    HWND window = CreateWindowExA(0, className, title, style, 10, 20, 100, 30, parent, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    return window;
  }

  // "open" on a process file, as the host executes it.
  static InspectorRun Open(DWORD pid, const char* imageName, const std::function<void(HWND)>& drive,
                           HWND owner = nullptr) {
    // The lambda holds the name by reference; the string lives until RunInspector has returned, so
    // the pointer passed to the plugin stays valid for the whole modal call.
    std::string name = RemoteName(pid, imageName);
    return RunInspector(
        [&] {
          // FsExecuteFile takes pointers to non-const characters, so the verb is a writable array
          // and not a string literal.
          char verb[] = "open";
          return Plugin().FsExecuteFile(owner, name.data(), verb);
        },
        drive);
  }
  // Inspects the test process itself, so the listing holds the fixture's windows and also the
  // inspector's own dialog. Tests therefore look their windows up by text and do not count the
  // roots.
  static InspectorRun OpenOwn(const std::function<void(HWND)>& drive, HWND owner = nullptr) {
    return Open(GetCurrentProcessId(), "inspector_test.exe", drive, owner);
  }

  // These are non-fatal checks, so a test goes on afterwards and reaches the lines that restore
  // shared state, such as the priority class.
  static void ExpectClosedNormally(const InspectorRun& run) {
    EXPECT_TRUE(run.opened);
    EXPECT_FALSE(run.watchdog);
    EXPECT_EQ(run.result, 0);
  }

 private:
  // Top-level windows in order of creation, destroyed by TearDown.
  std::vector<HWND> windows_;
};

}  // namespace

// The dialog resource, read back from the module: the template is the
// interface that the dialog's code and its layout agree on.
namespace {

// What is expected of one control, with position and size in dialog units. The members are ordered
// for easy reading of the table, not as the resource stores them: there the help identifier,
// extended style and style come first, then the rectangle and the identifier.
struct TemplateControl {
  DWORD id;
  std::string className;
  std::string text;
  short x, y, width, height;
  DWORD style;
  DWORD extendedStyle;
};

// A cursor that only moves forward through the template. It knows no end and checks no bounds, so
// the caller must read each field once, in stored order and with the right width; one field left
// out shifts everything that follows.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* at) : at_(at) {}
  WORD Word() { return Read<WORD>(); }
  DWORD Dword() { return Read<DWORD>(); }
  short Short() { return Read<short>(); }
  BYTE Byte() { return Read<BYTE>(); }
  // A string or an ordinal; ordinals of the standard classes come back by name.
  std::string StringOrOrdinal() {
    // Looks at the first word without moving. 0xFFFF announces an ordinal in the next word, so
    // FFFF 0080 uses up four bytes and gives "Button". Any other word already belongs to a string;
    // a zero word is the empty string, and Text steps over it.
    WORD first = *reinterpret_cast<const WORD*>(at_);
    if (first == 0xFFFF) {
      at_ += 2;
      switch (Word()) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        // No expected class or text has this value, so an ordinal outside the three known ones
        // shows up as a mismatch.
        default: return "#ordinal";
      }
    }
    return Text();
  }
  std::string Text() {
    auto wide = reinterpret_cast<const WCHAR*>(at_);
    size_t length = std::wcslen(wide);
    // The length is counted in 16-bit units and the terminator is stepped over too: "Helv" moves
    // the cursor by (4 + 1) * 2 = 10 bytes.
    at_ += (length + 1) * 2;
    // Room for two bytes for each UTF-16 unit, as a double-byte code page may need. The string is
    // then cut to the converted size. For an empty text the conversion returns 0, which gives an
    // empty result.
    std::string text(length * 2 + 1, '\0');
    int converted = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), text.data(),
                                        static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(converted);
    return text;
  }
  // Moves to the next multiple of four counted from the start of the template: offset 30 becomes
  // 32, and 32 stays. The offset counts, not the address, because the format defines its padding
  // that way.
  void AlignToDword(const BYTE* base) {
    while ((at_ - base) % 4 != 0) ++at_;
  }
  void Skip(size_t bytes) { at_ += bytes; }

 private:
  // Copies the bytes instead of dereferencing a cast pointer, so the field need not be aligned for
  // its type. The cursor then moves by exactly the size of T.
  template <typename T>
  T Read() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  const BYTE* at_;
};

}  // namespace

TEST(InspectorTemplate, IsTheRussianExtendedTemplateWithItsThirtyTwoControls) {
  ASSERT_NE(Plugin().module, nullptr);
  HRSRC resource = FindResourceExA(Plugin().module, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                   MAKEINTRESOURCEA(100), MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  ASSERT_NE(resource, nullptr);
  // The pointer leads into the loaded module and stays valid as long as the module is loaded;
  // there is nothing to free.
  auto base = static_cast<const BYTE*>(LockResource(LoadResource(Plugin().module, resource)));
  ASSERT_NE(base, nullptr);
  TemplateReader reader(base);
  EXPECT_EQ(reader.Word(), 1);       // version
  EXPECT_EQ(reader.Word(), 0xFFFF);  // extended
  EXPECT_EQ(reader.Dword(), 0u);     // help identifier
  EXPECT_EQ(reader.Dword(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(reader.Dword(), 0x90CB0AC4u);
  // From here the reading order is fixed by the extended dialog template: the count, the
  // rectangle, menu, class, title and font, and then the controls. The count is kept because it is
  // compared with the table before the controls are read.
  WORD count = reader.Word();
  EXPECT_EQ(count, 32);
  EXPECT_EQ(reader.Short(), 13);
  EXPECT_EQ(reader.Short(), 16);
  EXPECT_EQ(reader.Short(), 407);
  EXPECT_EQ(reader.Short(), 252);
  EXPECT_EQ(reader.StringOrOrdinal(), "");  // no menu
  EXPECT_EQ(reader.StringOrOrdinal(), "");  // the standard dialog class
  EXPECT_EQ(reader.Text(), "Tasvarin Plugin");
  EXPECT_EQ(reader.Word(), 8);  // points
  EXPECT_EQ(reader.Word(), 0);  // weight
  EXPECT_EQ(reader.Byte(), 0);  // italic
  EXPECT_EQ(reader.Byte(), 0);  // character set
  EXPECT_EQ(reader.Text(), "Helv");

  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD edit = child | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  const DWORD radio = child | BS_AUTORADIOBUTTON | WS_TABSTOP;
  const DWORD box = child | BS_AUTOCHECKBOX | WS_TABSTOP;
  const DWORD label = child | SS_LEFT | WS_GROUP;
  // The rows stand in the order of the resource, which is also the tab order of the dialog.
  // Comparison goes by position, not by identifier, because the labels and the "Window" frame
  // share 0xFFFF and could not be told apart by it.
  const std::vector<TemplateControl> expected = {
      {101, "SysTreeView32", "", 2, 2, 250, 226,
       child | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0},
      {1004, "Edit", "", 298, 10, 101, 12, edit, 0},
      {1005, "Edit", "", 298, 23, 101, 12, edit | ES_READONLY, 0},
      {1006, "Edit", "", 298, 36, 101, 12, edit | ES_READONLY, 0},
      {200, "Button", "[24]  Realtime", 261, 63, 60, 10, radio, 0},
      {201, "Button", "[13]  High", 261, 74, 57, 10, radio, 0},
      {203, "Button", "[8]  Normal", 335, 63, 58, 10, radio, 0},
      {205, "Button", "[4]  Low", 335, 74, 55, 10, radio, 0},
      {106, "Button", "Visible", 261, 100, 65, 10, box, 0},
      {107, "Button", "Enabled", 261, 112, 64, 10, box, 0},
      {110, "Button", "Simple mode", 261, 124, 66, 10, box, 0},
      {108, "Button", "Top Most", 335, 100, 63, 10, box, 0},
      {109, "Button", "Transparent", 335, 114, 61, 10, box, 0},
      {111, "msctls_trackbar32", "", 335, 125, 69, 11,
       child | TBS_HORZ | TBS_BOTH | TBS_NOTICKS | TBS_ENABLESELRANGE | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP, 0},
      {1002, "Edit", "", 282, 140, 39, 12, edit, 0},
      {1003, "Edit", "", 282, 156, 39, 12, edit, 0},
      {1000, "Edit", "", 359, 140, 39, 12, edit, 0},
      {1001, "Edit", "", 359, 156, 39, 12, edit, 0},
      {102, "Button", "Feedback", 257, 215, 71, 13, child | BS_PUSHBUTTON | WS_TABSTOP, 0},
      {2, "Button", "Close", 332, 215, 71, 13, child | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0},
      {400, "Button", "Process Priority", 256, 54, 148, 33, child | BS_GROUPBOX, 0},
      {10000, "Static", "", 1, 230, 379, 20, child | 0x1901 | WS_GROUP, 0},
      {105, "Button", "Extended options", 257, 89, 147, 86, child | BS_GROUPBOX | WS_GROUP | WS_TABSTOP, 0},
      {0xFFFF, "Button", "Window", 256, 0, 148, 53, child | BS_GROUPBOX, 0},
      {0xFFFF, "Static", "Caption", 261, 11, 33, 8, label, 0},
      {0xFFFF, "Static", "Top", 261, 142, 14, 8, label, 0},
      {0xFFFF, "Static", "Left", 261, 158, 13, 8, label, 0},
      {0xFFFF, "Static", "Width", 335, 142, 20, 8, label, 0},
      {0xFFFF, "Static", "Height", 335, 158, 22, 8, label, 0},
      {0xFFFF, "Static", "Class", 262, 25, 18, 8, label, 0},
      {0xFFFF, "Static", "Handle", 261, 38, 24, 8, label, 0},
      {10001, "Button", "?", 384, 230, 21, 21, child | BS_PUSHBUTTON, WS_EX_STATICEDGE},
  };
  // Fatal on purpose: the loop reads one control for each row of the table and the reader knows no
  // end, so with fewer controls in the resource it would run past the data.
  ASSERT_EQ(count, expected.size());
  for (const TemplateControl& want : expected) {
    SCOPED_TRACE("control " + std::to_string(want.id) + " " + want.text);
    // Each control starts on a four-byte boundary, while the strings and creation data of the one
    // before may end off it. Without this step, the next help identifier would be read from the
    // padding.
    reader.AlignToDword(base);
    EXPECT_EQ(reader.Dword(), 0u);  // help identifier
    EXPECT_EQ(reader.Dword(), want.extendedStyle);
    EXPECT_EQ(reader.Dword(), want.style);
    EXPECT_EQ(reader.Short(), want.x);
    EXPECT_EQ(reader.Short(), want.y);
    EXPECT_EQ(reader.Short(), want.width);
    EXPECT_EQ(reader.Short(), want.height);
    EXPECT_EQ(reader.Dword(), want.id);
    std::string className = reader.StringOrOrdinal();
    // Window class names are not case-sensitive, so a different spelling in the resource is no
    // difference.
    EXPECT_EQ(_stricmp(className.c_str(), want.className.c_str()), 0) << className;
    std::string text = reader.StringOrOrdinal();
    if (want.id == 10000) {
      // The banner: two lines of advertising for the vendor's product.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_NE(text.find("Quillarc"), std::string::npos) << text;
      EXPECT_NE(text.find("demo"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, want.text);
    }
    // The word holds the number of extra bytes after it and does not count itself. It is read
    // first, then that many bytes are skipped; with 0 the cursor stays just behind the word.
    reader.Skip(reader.Word());  // creation data
  }
}

TEST_F(Inspector, TreeListsTheTopLevelWindowsOfTheProcessOnly) {
  HWND parent = TopLevel("Inspector parent");
  Child(parent, "Child one", "Button");
  HWND hidden = TopLevel("Inspector hidden", WS_OVERLAPPEDWINDOW);
  HWND untitled = TopLevel("", WS_POPUP | WS_VISIBLE, 0, UntitledWindowClass);
  std::string longTitle(300, 'T');
  // Six characters replace six, so the title stays 300 long. The item is expected to show the
  // first 255 of them and the Caption edit all 300.
  longTitle.replace(0, 6, "Long: ");
  HWND longWindow = TopLevel(longTitle.c_str());

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    EXPECT_FALSE(IsChecked(dialog, SimpleModeBox));
    std::vector<TreeItem> roots = ItemsUnder(dialog);
    // The caption names the selection; the tree selects its first item when
    // it gets the focus at the start.
    HTREEITEM caret = SelectedItem(dialog);
    EXPECT_EQ(TextOf(dialog), caret == nullptr ? std::string("Tasvarin Plugin")
                                               : "Handle: " + HandleText(roots.at(0).window));
    // Checks every root, including those the test did not create, such as the dialog: each must
    // belong to this process and be its own root ancestor, which no child window is.
    for (const TreeItem& item : roots) {
      DWORD pid = 0;
      GetWindowThreadProcessId(item.window, &pid);
      EXPECT_EQ(pid, GetCurrentProcessId()) << item.text;
      EXPECT_EQ(GetAncestor(item.window, GA_ROOT), item.window) << item.text;
    }

    auto withChildren = FindItem(roots, "Inspector parent");
    ASSERT_TRUE(withChildren);
    EXPECT_EQ(withChildren->window, parent);
    // The two windows differ in being visible and in having a child. Bold text, image 1 and a
    // child count of 1 are expected for this one, and none of them for the hidden one below.
    EXPECT_TRUE(withChildren->state & TVIS_BOLD);
    EXPECT_EQ(withChildren->image, 1);
    EXPECT_EQ(withChildren->selectedImage, 1);
    EXPECT_EQ(withChildren->children, 1);
    EXPECT_TRUE(ItemsUnder(dialog, withChildren->handle).empty()) << "children wait for expansion";

    auto invisible = FindItem(roots, "Inspector hidden");
    ASSERT_TRUE(invisible);
    EXPECT_EQ(invisible->window, hidden);
    EXPECT_FALSE(invisible->state & TVIS_BOLD);
    EXPECT_EQ(invisible->image, 0);
    EXPECT_EQ(invisible->selectedImage, 0);
    EXPECT_EQ(invisible->children, 0);

    // A window without a title appears under its class name.
    auto byClass = FindItem(roots, UntitledWindowClass);
    ASSERT_TRUE(byClass);
    EXPECT_EQ(byClass->window, untitled);

    auto cut = FindItem(roots, longTitle.substr(0, 255));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->window, longWindow);
    // The Caption edit shows the whole title.
    Select(dialog, cut->handle);
    EXPECT_EQ(ControlText(dialog, CaptionEdit), longTitle);
  }));
}

TEST_F(Inspector, ExpandingListsDirectChildrenOnlyAndCollapsingDeletesThem) {
  HWND parent = TopLevel("Inspector parent");
  HWND first = Child(parent, "Child one", "Button");
  HWND second = Child(parent, "Child two");
  HWND grandchild = Child(second, "Grandchild", "Static");

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    auto parentItem = FindItem(ItemsUnder(dialog), "Inspector parent");
    ASSERT_TRUE(parentItem);
    HTREEITEM parentHandle = parentItem->handle;

    Expand(dialog, parentHandle);
    std::vector<TreeItem> children = ItemsUnder(dialog, parentHandle);
    EXPECT_EQ(TextsOf(children), (std::vector<std::string>{"Child one", "Child two"}));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].window, first);
    // The count comes from the window itself and not from items in the tree: "Child two" is marked
    // as having children before it is expanded, so the tree can offer the expand button.
    EXPECT_EQ(children[0].children, 0);
    EXPECT_EQ(children[0].image, 0);
    EXPECT_EQ(children[1].window, second);
    EXPECT_EQ(children[1].children, 1);
    EXPECT_EQ(children[1].image, 1);

    Expand(dialog, children[1].handle);
    std::vector<TreeItem> grandchildren = ItemsUnder(dialog, children[1].handle);
    ASSERT_EQ(grandchildren.size(), 1u);
    EXPECT_EQ(grandchildren[0].text, "Grandchild");
    EXPECT_EQ(grandchildren[0].window, grandchild);

    // Collapsing deletes the items below the parent, so the handles in children and grandchildren
    // are dead from here on. The parent's own item stays, which is why parentHandle can be used
    // again.
    Collapse(dialog, parentHandle);
    EXPECT_TRUE(ItemsUnder(dialog, parentHandle).empty());
    // A TreeItem is a copy made when the tree was read, so the item must be looked up again to see
    // its present child count.
    parentItem = FindItem(ItemsUnder(dialog), "Inspector parent");
    ASSERT_TRUE(parentItem);
    EXPECT_EQ(parentItem->children, 1) << "the expand button stays";

    // A child created in the meantime shows at the next expansion.
    SendMessageA(parent, CreateChildMessage, 0, reinterpret_cast<LPARAM>("Child three"));
    Expand(dialog, parentHandle);
    EXPECT_EQ(TextsOf(ItemsUnder(dialog, parentHandle)),
              (std::vector<std::string>{"Child one", "Child two", "Child three"}));
  }));
}

// The two windows are opposite in all three boxes: the plain one is visible, enabled and not
// top-most, the unusual one hidden, disabled and top-most. Selecting one after the other shows
// that marks are both set and cleared, and not only added.
TEST_F(Inspector, SelectionShowsTheWindowsProperties) {
  HWND plain = TopLevel("Plain window");
  HWND child = Child(plain, "Its child", "Button");
  HWND unusual = TopLevel("Hidden disabled top-most", WS_OVERLAPPEDWINDOW | WS_DISABLED, WS_EX_TOPMOST);

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    std::vector<TreeItem> roots = ItemsUnder(dialog);
    auto plainItem = FindItem(roots, "Plain window");
    auto unusualItem = FindItem(roots, "Hidden disabled top-most");
    ASSERT_TRUE(plainItem);
    ASSERT_TRUE(unusualItem);

    Select(dialog, plainItem->handle);
    EXPECT_EQ(TextOf(dialog), "Handle: " + HandleText(plain));
    EXPECT_EQ(ControlText(dialog, CaptionEdit), "Plain window");
    EXPECT_EQ(ControlText(dialog, ClassEdit), TestWindowClass);
    EXPECT_EQ(ControlText(dialog, HandleEdit), HandleText(plain));
    EXPECT_TRUE(IsChecked(dialog, VisibleBox));
    EXPECT_TRUE(IsChecked(dialog, EnabledBox));
    EXPECT_FALSE(IsChecked(dialog, TopMostBox));
    RECT bounds = BoundsOf(plain);
    EXPECT_EQ(ControlText(dialog, WidthEdit), std::to_string(bounds.right - bounds.left));
    EXPECT_EQ(ControlText(dialog, HeightEdit), std::to_string(bounds.bottom - bounds.top));
    EXPECT_EQ(ControlText(dialog, TopEdit), std::to_string(bounds.top));
    EXPECT_EQ(ControlText(dialog, LeftEdit), std::to_string(bounds.left));
    // Reads the rectangle a second time after the edits have been checked. Filling an edit raises
    // the same change notification as typing does, so a dialog that did not tell the two apart
    // would move the window here.
    EXPECT_EQ(BoundsOf(plain).right - BoundsOf(plain).left, bounds.right - bounds.left)
        << "filling the edits moves nothing";

    Select(dialog, unusualItem->handle);
    EXPECT_EQ(TextOf(dialog), "Handle: " + HandleText(unusual));
    EXPECT_FALSE(IsChecked(dialog, VisibleBox));
    EXPECT_FALSE(IsChecked(dialog, EnabledBox));
    EXPECT_TRUE(IsChecked(dialog, TopMostBox));

    // A child window's rectangle is in screen coordinates.
    Expand(dialog, plainItem->handle);
    auto childItem = FindItem(ItemsUnder(dialog, plainItem->handle), "Its child");
    ASSERT_TRUE(childItem);
    Select(dialog, childItem->handle);
    RECT childBounds = BoundsOf(child);
    EXPECT_EQ(ControlText(dialog, ClassEdit), "Button");
    EXPECT_EQ(ControlText(dialog, TopEdit), std::to_string(childBounds.top));
    EXPECT_EQ(ControlText(dialog, LeftEdit), std::to_string(childBounds.left));
    EXPECT_EQ(BoundsOf(child).top, childBounds.top);
  }));
}

// Selecting the window marks Visible and Enabled and leaves Top Most clear, so the first click on
// each box reverses the window's state and the second brings it back. The window is queried right
// after a click, which relies on the dialog having handled the command when Click returns.
TEST_F(Inspector, VisibleEnabledAndTopMostChangeTheSelectedWindow) {
  HWND window = TopLevel("Target window");

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    auto item = FindItem(ItemsUnder(dialog), "Target window");
    ASSERT_TRUE(item);
    Select(dialog, item->handle);

    Click(dialog, VisibleBox);
    EXPECT_FALSE(IsWindowVisible(window));
    Click(dialog, VisibleBox);
    EXPECT_TRUE(IsWindowVisible(window));

    Click(dialog, EnabledBox);
    EXPECT_FALSE(IsWindowEnabled(window));
    Click(dialog, EnabledBox);
    EXPECT_TRUE(IsWindowEnabled(window));

    Click(dialog, TopMostBox);
    EXPECT_TRUE(HasExtendedStyle(window, WS_EX_TOPMOST));
    Click(dialog, TopMostBox);
    EXPECT_FALSE(HasExtendedStyle(window, WS_EX_TOPMOST));
  }));
}

TEST_F(Inspector, WithoutASelectionTheBoxesOnlyChangeTheirMarks) {
  HWND window = TopLevel("Untouched window");

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, AlphaTrackbar)));
    auto item = FindItem(ItemsUnder(dialog), "Untouched window");
    ASSERT_TRUE(item);
    Select(dialog, item->handle);
    // A refill deletes the selected item; until the next selection nothing is selected.
    Click(dialog, SimpleModeBox);
    Click(dialog, SimpleModeBox);
    // The rest of the test means nothing if an item is still selected, hence the fatal check.
    ASSERT_EQ(SelectedItem(dialog), nullptr);
    for (int box : {VisibleBox, EnabledBox, TopMostBox, TransparentBox}) {
      bool before = IsChecked(dialog, box);
      Click(dialog, box);
      EXPECT_NE(IsChecked(dialog, box), before) << box;
    }
    // The loop has just marked the Transparent box. The trackbar must still be disabled, because
    // there is no window whose alpha it could set.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, AlphaTrackbar)));
    // The edits still show the window last selected, and act on nothing either.
    RECT bounds = BoundsOf(window);
    TypeInto(dialog, CaptionEdit, "Other title");
    TypeInto(dialog, WidthEdit, "50");
    EXPECT_EQ(TextOf(window), "Untouched window");
    EXPECT_EQ(BoundsOf(window).right - BoundsOf(window).left, bounds.right - bounds.left);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_FALSE(HasExtendedStyle(window, WS_EX_TOPMOST | WS_EX_LAYERED));
  }));
}

TEST_F(Inspector, TransparentLayersTheWindowWithTheTrackbarsAlpha) {
  HWND window = TopLevel("See-through window");
  // Made layered by its own program; clearing the box takes that away too.
  HWND layered = TopLevel("Layered by its program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_LAYERED);
  // The alpha of 200 differs from the trackbar's starting position of 255, so the program's own
  // layering does not look like something the dialog did.
  SetLayeredWindowAttributes(layered, 0, 200, LWA_ALPHA);

  // Gives -1 when the attributes cannot be read, for instance because the window is not layered.
  // That lies outside 0 to 255, so it cannot be mistaken for an alpha of 0.
  auto alphaOf = [](HWND target) {
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    if (!GetLayeredWindowAttributes(target, &key, &alpha, &flags)) return -1;
    return static_cast<int>(alpha);
  };

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    HWND trackbar = GetDlgItem(dialog, AlphaTrackbar);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, TransparentBox)));
    EXPECT_FALSE(IsWindowEnabled(trackbar));
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETRANGEMAX, 0, 0), 255);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 255);

    std::vector<TreeItem> roots = ItemsUnder(dialog);
    auto item = FindItem(roots, "See-through window");
    auto layeredItem = FindItem(roots, "Layered by its program");
    ASSERT_TRUE(item);
    ASSERT_TRUE(layeredItem);
    Select(dialog, item->handle);

    Click(dialog, TransparentBox);
    EXPECT_TRUE(HasExtendedStyle(window, WS_EX_LAYERED));
    // The trackbar starts at 255, fully opaque, so marking the box makes the window layered
    // without changing how it looks.
    EXPECT_EQ(alphaOf(window), 255);
    EXPECT_TRUE(IsWindowEnabled(trackbar));

    PressKey(trackbar, VK_HOME);
    EXPECT_EQ(TextOf(dialog), "0");
    EXPECT_EQ(alphaOf(window), 0);
    EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "transparent, still present";
    PressKey(trackbar, VK_END);
    EXPECT_EQ(TextOf(dialog), "255");
    EXPECT_EQ(alphaOf(window), 255);
    // The size of a page step is not fixed here. It is enough that the position lies strictly
    // between the ends and that the dialog's title, the trackbar and the window's alpha all agree
    // on it. The value is needed again below.
    PressKey(trackbar, VK_PRIOR);
    int position = static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    EXPECT_GT(position, 0);
    EXPECT_LT(position, 255);
    EXPECT_EQ(TextOf(dialog), std::to_string(position));
    EXPECT_EQ(alphaOf(window), position);

    Click(dialog, TransparentBox);
    EXPECT_FALSE(HasExtendedStyle(window, WS_EX_LAYERED));
    EXPECT_FALSE(IsWindowEnabled(trackbar));

    // The box and the trackbar are the dialog's: a new selection keeps them.
    Select(dialog, layeredItem->handle);
    EXPECT_FALSE(IsChecked(dialog, TransparentBox));
    Click(dialog, TransparentBox);
    // The window takes the position left over from the first window, not the 200 its program had
    // set.
    EXPECT_EQ(alphaOf(layered), position);
    Click(dialog, TransparentBox);
    EXPECT_FALSE(HasExtendedStyle(layered, WS_EX_LAYERED));
  }));
}

TEST_F(Inspector, PositionEditsMoveAndResizeTheWindowAsTheUserTypes) {
  // A popup, so that no minimum tracking size applies.
  HWND window = TopLevel("Movable window", WS_POPUP | WS_VISIBLE);

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    auto item = FindItem(ItemsUnder(dialog), "Movable window");
    ASSERT_TRUE(item);
    Select(dialog, item->handle);
    RECT start = BoundsOf(window);
    int height = start.bottom - start.top;

    TypeInto(dialog, WidthEdit, "");
    EXPECT_EQ(BoundsOf(window).right - BoundsOf(window).left, 0) << "an empty edit reads as 0";
    std::vector<int> widths;
    HWND widthEdit = GetDlgItem(dialog, WidthEdit);
    // Characters are sent one at a time, and each send returns only after the edit has processed
    // it. The width can so be read after every digit: typing 640 resizes the window to 6, then 64,
    // then 640.
    for (char digit : std::string("640")) {
      SendMessageA(widthEdit, WM_CHAR, digit, 1);
      widths.push_back(BoundsOf(window).right - BoundsOf(window).left);
    }
    EXPECT_EQ(widths, (std::vector<int>{6, 64, 640}));

    TypeInto(dialog, LeftEdit, "-20");
    TypeInto(dialog, TopEdit, "30");
    TypeInto(dialog, HeightEdit, "50");
    RECT moved = BoundsOf(window);
    EXPECT_EQ(moved.left, -20);
    EXPECT_EQ(moved.top, 30);
    // The edges follow from the typed values: -20 + 640 = 620 on the right and 30 + 50 = 80 at the
    // bottom. Setting left or top must therefore keep the size, and a negative left must be
    // accepted.
    EXPECT_EQ(moved.right, 620);
    EXPECT_EQ(moved.bottom, 80);
    // Shows that the window did not have the typed height from the start, so the bottom edge above
    // proves a real change.
    EXPECT_NE(height, 50);
  }));
}

TEST_F(Inspector, CaptionEditRetitlesTheWindowOnlyWhenTheUserChangesIt) {
  HWND window = TopLevel("Old title");
  // A child edit holding a document longer than the Caption edit holds.
  HWND document = Child(window, "", "Edit", WS_CHILD | WS_VISIBLE | ES_MULTILINE);
  std::string text;
  // Appends numbered lines until there are at least 3000 characters; the cut below then makes it
  // exactly 3000. The numbers make every line different, so a lost or repeated piece cannot go
  // unnoticed.
  for (int line = 0; text.size() < 3000; ++line) text += "Line " + std::to_string(line) + " of the document.\r\n";
  text.resize(3000);
  SetWindowTextA(document, text.c_str());
  // Makes sure that the edit accepted the whole text. Otherwise the comparisons below could fail
  // for a reason that has nothing to do with the dialog.
  ASSERT_EQ(GetWindowTextLengthA(document), 3000);

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    auto item = FindItem(ItemsUnder(dialog), "Old title");
    ASSERT_TRUE(item);
    HTREEITEM windowItem = item->handle;
    Expand(dialog, windowItem);
    std::vector<TreeItem> children = ItemsUnder(dialog, windowItem);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].text, text.substr(0, 255));

    // Selecting it, and the focus going into the Caption edit and out again,
    // leave the document whole.
    Select(dialog, children[0].handle);
    // The same text appears at three lengths: 255 characters in the tree, 1023 in the Caption edit
    // and 3000 in the window. If the dialog wrote its caption back without any typing, the
    // document would shrink to 1023.
    EXPECT_EQ(ControlText(dialog, CaptionEdit), text.substr(0, 1023));
    Focus(dialog, CaptionEdit);
    Focus(dialog, WindowTreeControl);
    Focus(dialog, CaptionEdit);
    Select(dialog, windowItem);
    EXPECT_EQ(TextOf(document), text);
    EXPECT_EQ(TextOf(window), "Old title");

    // Typing writes each change into the window.
    Focus(dialog, CaptionEdit);
    TypeInto(dialog, CaptionEdit, "New");
    EXPECT_EQ(TextOf(window), "New");
    HWND caption = GetDlgItem(dialog, CaptionEdit);
    SendMessageA(caption, WM_CHAR, '!', 1);
    EXPECT_EQ(TextOf(window), "New!");
    // Changing the selection replaces the text of the Caption edit. Neither window may receive the
    // other's text through that change.
    Select(dialog, children[0].handle);
    EXPECT_EQ(TextOf(window), "New!");
    EXPECT_EQ(TextOf(document), text);
  }));
}

TEST_F(Inspector, CaptionEditSelectedAsItsOwnWindowTakesTypingNormally) {
  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    // The dialog is a window of this process too; its Caption edit is one of its children.
    auto self = FindItem(ItemsUnder(dialog), "Tasvarin Plugin");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->window, dialog);
    Expand(dialog, self->handle);
    HWND caption = GetDlgItem(dialog, CaptionEdit);
    std::optional<TreeItem> edit;
    // Searches by window handle, because the dialog has several edits and their item texts do not
    // identify them.
    for (const TreeItem& child : ItemsUnder(dialog, self->handle)) {
      if (child.window == caption) edit = child;
    }
    ASSERT_TRUE(edit);
    Select(dialog, edit->handle);
    EXPECT_EQ(ControlText(dialog, HandleEdit), HandleText(caption));
    // The edit typed into and the window to be retitled are the same here. Writing the title back
    // would raise another change notification in the middle of the first one, so the test checks
    // that the plain text comes out.
    TypeInto(dialog, CaptionEdit, "Self");
    EXPECT_EQ(TextOf(caption), "Self");
  }));
}

// The inspected process may be the host: the dialog, its controls and the
// window that owns it are listed, but no command may take them from the user.
TEST_F(Inspector, TheDialogItsControlsAndItsOwnerCannotBeTakenFromTheUser) {
  HWND host = TopLevel("Host window");
  bool closed = false;
  InspectorRun run = OpenOwn(
      [&](HWND dialog) {
        std::vector<TreeItem> roots = ItemsUnder(dialog);
        auto self = FindItem(roots, "Tasvarin Plugin");
        auto owner = FindItem(roots, "Host window");
        ASSERT_TRUE(self);
        ASSERT_TRUE(owner);
        Expand(dialog, self->handle);
        HWND closeButton = GetDlgItem(dialog, IDCANCEL);
        std::optional<TreeItem> control;
        for (const TreeItem& child : ItemsUnder(dialog, self->handle)) {
          if (child.window == closeButton) control = child;
        }
        ASSERT_TRUE(control);

        struct Target {
          const char* name;
          HTREEITEM item;
          HWND window;
        };
        // The item handles stay valid through the loop because nothing in it refills the tree or
        // collapses the dialog's item, under which the button's item lies.
        const Target targets[] = {{"the dialog", self->handle, dialog},
                                  {"its Close button", control->handle, closeButton},
                                  {"its owner", owner->handle, host}};
        for (const Target& target : targets) {
          SCOPED_TRACE(target.name);
          Select(dialog, target.item);
          std::string title = TextOf(target.window);
          RECT bounds = BoundsOf(target.window);

          // Each refused click puts the box back to the window's real state.
          Click(dialog, EnabledBox);
          // The expected mark is not the same for all three: the dialog and its button are
          // enabled, but the owner is disabled by the modal loop, so its box must go back to
          // unmarked. Comparing with FALSE turns the BOOL into a bool.
          EXPECT_EQ(IsChecked(dialog, EnabledBox), IsWindowEnabled(target.window) != FALSE);
          Click(dialog, VisibleBox);
          EXPECT_TRUE(IsChecked(dialog, VisibleBox));
          EXPECT_TRUE(IsWindowVisible(target.window));
          Click(dialog, TransparentBox);
          EXPECT_FALSE(IsChecked(dialog, TransparentBox));
          EXPECT_FALSE(HasExtendedStyle(target.window, WS_EX_LAYERED));
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, AlphaTrackbar)));

          // Refused edits go back to the window's real text and rectangle.
          TypeInto(dialog, CaptionEdit, "Taken");
          EXPECT_EQ(TextOf(target.window), title);
          EXPECT_EQ(ControlText(dialog, CaptionEdit), title);
          for (int edit : {LeftEdit, WidthEdit}) {
            // Setting the text in one go raises the change with the complete value, where typing
            // would pass through shorter numbers. A left of -30000 would put the window off the
            // screen, and a width of 0 would leave nothing to click.
            SetWindowTextA(GetDlgItem(dialog, edit), edit == LeftEdit ? "-30000" : "0");
            RECT now = BoundsOf(target.window);
            // Both edges are compared, so a move and a change of width are each noticed.
            EXPECT_EQ(now.left, bounds.left) << edit;
            EXPECT_EQ(now.right, bounds.right) << edit;
          }
          EXPECT_EQ(ControlText(dialog, LeftEdit), std::to_string(bounds.left));
          EXPECT_EQ(ControlText(dialog, WidthEdit), std::to_string(bounds.right - bounds.left));
        }
        EXPECT_TRUE(IsWindowEnabled(dialog));
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_TRUE(IsWindowEnabled(closeButton));
        // With this flag the function returns null for a window that touches no monitor, so the
        // check means that the dialog is still on the screen.
        EXPECT_NE(MonitorFromWindow(dialog, MONITOR_DEFAULTTONULL), nullptr);
        EXPECT_FALSE(IsWindowEnabled(host)) << "the modal loop keeps its owner disabled";

        Click(dialog, IDCANCEL);
        closed = WaitFor([&] { return !IsWindow(dialog); });
      },
      host);
  ExpectClosedNormally(run);
  EXPECT_TRUE(closed);
  // Checked only after the call has returned: the modal loop had disabled the owner and must
  // enable it again when it ends.
  EXPECT_TRUE(IsWindowEnabled(host));
}

TEST_F(Inspector, PriorityButtonsSetTheClassOfTheProcess) {
  HANDLE self = GetCurrentProcess();
  // Starts from a known class, because the checks below expect the Normal button to be marked when
  // the dialog opens.
  ASSERT_TRUE(SetPriorityClass(self, NORMAL_PRIORITY_CLASS));
  std::vector<DWORD> classes;
  std::string nothingSelected;
  HWND nothingSelectedOwner = nullptr;
  HWND inspector = nullptr;

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    inspector = dialog;
    EXPECT_TRUE(IsChecked(dialog, NormalButton));
    EXPECT_FALSE(IsChecked(dialog, RealtimeButton));
    EXPECT_FALSE(IsChecked(dialog, HighButton));
    EXPECT_FALSE(IsChecked(dialog, LowButton));
    // In this order every click is a real change, Normal to Low to High and back to Normal. The
    // classes read back are compared after the dialog has closed; Low stands for
    // IDLE_PRIORITY_CLASS.
    for (int button : {LowButton, HighButton, NormalButton}) {
      Click(dialog, button);
      EXPECT_TRUE(IsChecked(dialog, button));
      classes.push_back(GetPriorityClass(self));
    }

    // A priority command with no button checked.
    for (int button : {RealtimeButton, HighButton, NormalButton, LowButton}) {
      // BM_SETCHECK changes the mark without sending a click notification, so the dialog gets no
      // command and the priority stays as it is.
      SendMessageA(GetDlgItem(dialog, button), BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // Posted, not sent. The handler shows a message box and does not return until it is closed,
    // and this thread is the one that has to close it; with SendMessageA both would wait for each
    // other.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(HighButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, HighButton)));
    HWND box = WaitForThreadWindow(GetWindowThreadProcessId(dialog, nullptr), [&](HWND window) {
      return window != dialog && IsDialogWindow(window) && TextOf(window) == "error";
    });
    ASSERT_NE(box, nullptr);
    nothingSelected = MessageBoxText(box);
    nothingSelectedOwner = GetWindow(box, GW_OWNER);
    // IDOK as a command ends the message box as its button would. The wait after it makes sure the
    // box is gone before the inspector itself is closed.
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  }));
  // Restores the class before the comparisons. A failed ASSERT in the lambda leaves only the
  // lambda, so this line is still reached.
  SetPriorityClass(self, NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(classes, (std::vector<DWORD>{IDLE_PRIORITY_CLASS, HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}));
  EXPECT_EQ(nothingSelected, "Nothing selected");
  EXPECT_EQ(nothingSelectedOwner, inspector);
}

TEST_F(Inspector, SimpleModeListsOnlyWindowsWithASystemMenuThatAreEnabled) {
  HWND simple = TopLevel("Simple one");
  Child(simple, "Plain child", "Static");
  // Each of the next two windows breaks just one condition of simple mode: this one is enabled but
  // has no system menu, the other has a system menu but is disabled.
  TopLevel("Without system menu", WS_POPUP | WS_VISIBLE);
  TopLevel("Disabled one", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_DISABLED);
  const std::vector<std::string> all = {"Simple one", "Without system menu", "Disabled one"};
  // Keeps only the three windows of this test, because the process also lists the dialog and
  // possibly others. The texts are sorted so that the comparison does not depend on the order in
  // which windows are enumerated.
  auto listed = [&](HWND dialog) {
    std::vector<std::string> texts;
    for (const std::string& text : TextsOf(ItemsUnder(dialog))) {
      if (std::find(all.begin(), all.end(), text) != all.end()) texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  std::vector<std::string> sortedAll = all;
  std::sort(sortedAll.begin(), sortedAll.end());

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    EXPECT_EQ(listed(dialog), sortedAll);
    Click(dialog, SimpleModeBox);
    EXPECT_EQ(listed(dialog), std::vector<std::string>{"Simple one"});
    Click(dialog, SimpleModeBox);
    EXPECT_EQ(listed(dialog), sortedAll);
    // The third click leaves simple mode on when the dialog closes, which is what the next opening
    // checks.
    Click(dialog, SimpleModeBox);
  }));
  // The mode persists to the next opening, and the box says so.
  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    EXPECT_TRUE(IsChecked(dialog, SimpleModeBox));
    EXPECT_EQ(listed(dialog), std::vector<std::string>{"Simple one"});
    // Child windows are listed whatever their styles.
    auto item = FindItem(ItemsUnder(dialog), "Simple one");
    ASSERT_TRUE(item);
    Expand(dialog, item->handle);
    EXPECT_EQ(TextsOf(ItemsUnder(dialog, item->handle)), std::vector<std::string>{"Plain child"});
  }));
  // Back to the full mode for the other tests.
  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    // Clicks only if the box is marked. If the mode had not persisted, a click without this
    // condition would switch it on for the tests that follow.
    if (IsChecked(dialog, SimpleModeBox)) Click(dialog, SimpleModeBox);
    EXPECT_EQ(listed(dialog), sortedAll);
  }));
}

TEST_F(Inspector, AProcessWithoutWindowsGetsThePlaceholderItem) {
  test_support::ChildProcess sleeper("sleeper.exe");
  ASSERT_TRUE(sleeper.Started());

  ExpectClosedNormally(Open(sleeper.Pid(), "sleeper.exe", [&](HWND dialog) {
    std::vector<TreeItem> roots = ItemsUnder(dialog);
    // The tree is not left empty. The single item has no window behind it, and so it has no
    // children and is not bold.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].text, "This task don't have any window");
    EXPECT_EQ(roots[0].children, 0);
    EXPECT_EQ(roots[0].window, nullptr);
    EXPECT_EQ(roots[0].state & TVIS_BOLD, 0u);
    EXPECT_TRUE(IsChecked(dialog, NormalButton));

    // The marks from before are cleared by the selection. A refill first, so
    // that the placeholder is not already selected.
    for (int box : {VisibleBox, EnabledBox, TopMostBox}) Click(dialog, box);
    Click(dialog, SimpleModeBox);
    Click(dialog, SimpleModeBox);
    roots = ItemsUnder(dialog);
    ASSERT_EQ(roots.size(), 1u);
    // Selecting an item that is already selected raises no selection change, and then the marks
    // set above would stay.
    ASSERT_NE(SelectedItem(dialog), roots[0].handle);
    Select(dialog, roots[0].handle);
    EXPECT_EQ(TextOf(dialog), "Handle: 00000000");
    for (int box : {VisibleBox, EnabledBox, TopMostBox}) EXPECT_FALSE(IsChecked(dialog, box)) << box;
    EXPECT_EQ(ControlText(dialog, CaptionEdit), "");
    EXPECT_EQ(ControlText(dialog, ClassEdit), "");
    EXPECT_EQ(ControlText(dialog, HandleEdit), "00000000");
    // Without a window the rectangle is shown as four zeros and not as empty edits, just as the
    // handle is shown as eight zeros.
    for (int edit : {WidthEdit, HeightEdit, TopEdit, LeftEdit}) {
      EXPECT_EQ(ControlText(dialog, edit), "0") << edit;
    }
  }));

  // A name without an identifier acts on process 0, which cannot be opened:
  // no priority button is checked.
  ExpectClosedNormally(RunInspector(
      [] {
        char name[] = "\\..\\";
        char verb[] = "open";
        return Plugin().FsExecuteFile(nullptr, name, verb);
      },
      [](HWND dialog) {
        EXPECT_EQ(TextsOf(ItemsUnder(dialog)), std::vector<std::string>{"This task don't have any window"});
        for (int button : {RealtimeButton, HighButton, NormalButton, LowButton}) {
          EXPECT_FALSE(IsChecked(dialog, button)) << button;
        }
      }));
}

TEST_F(Inspector, TheVendorsProductKeyCutsOffTheBannerRow) {
  constexpr char productKey[] = "software\\Norwave\\Quillarc";
  struct Measure {
    int height = 0;
    int clientBottom = 0;
    int bannerTop = 0;
    int questionTop = 0;
  };
  // Opens a new dialog for each measurement, so that its layout is built with the registry as it
  // is at that moment.
  auto measure = [&] {
    Measure result;
    ExpectClosedNormally(OpenOwn([&](HWND dialog) {
      RECT bounds = BoundsOf(dialog);
      result.height = bounds.bottom - bounds.top;
      RECT client{};
      GetClientRect(dialog, &client);
      result.clientBottom = client.bottom;
      // Pairs each control with the field that takes its top edge, so one loop body fills both.
      // The casts give both pairs the same type, which the braced list needs.
      for (auto [control, top] : {std::pair{static_cast<int>(Banner), &result.bannerTop},
                                  std::pair{static_cast<int>(AboutProductButton), &result.questionTop}}) {
        RECT rectangle = BoundsOf(GetDlgItem(dialog, control));
        POINT corner{rectangle.left, rectangle.top};
        // In client coordinates the two measurements can be compared even if the dialogs open at
        // different places on the screen.
        ScreenToClient(dialog, &corner);
        *top = corner.y;
      }
    }));
    return result;
  };

  // A key left from earlier would spoil the first measurement. The result is ignored because the
  // key is usually not there.
  RegDeleteKeyA(HKEY_CURRENT_USER, productKey);
  Measure full = measure();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, productKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // No value is written: the existence of the key alone has to make the difference.
  RegCloseKey(key);
  Measure cut = measure();
  RegDeleteKeyA(HKEY_CURRENT_USER, productKey);
  // The parent can go only after the child, because the function refuses a key that still has
  // subkeys. For the same reason, other keys below the parent keep it in place.
  RegDeleteKeyA(HKEY_CURRENT_USER, "software\\Norwave");

  EXPECT_EQ(full.height - cut.height, 36);
  EXPECT_LT(full.bannerTop, full.clientBottom);
  EXPECT_LT(full.questionTop, full.clientBottom);
  // The two controls still exist but lie at or below the bottom of the client area, so they are
  // cut off by the smaller height and need not be hidden.
  EXPECT_GE(cut.bannerTop, cut.clientBottom);
  EXPECT_GE(cut.questionTop, cut.clientBottom);
}

TEST_F(Inspector, EveryWayOfClosingEndsTheCallAndFreesTheOwner) {
  HWND host = TopLevel("Host window");
  struct Way {
    const char* name;
    std::function<void(HWND)> close;
  };
  // The Escape key is posted to the tree so that it passes through the dialog's message loop,
  // which turns it into the cancel command; a key sent directly to the tree would bypass that
  // loop. The caption's button is imitated by its system command.
  const std::vector<Way> ways = {
      {"Close button", [](HWND dialog) { Click(dialog, IDCANCEL); }},
      {"Escape key",
       [](HWND dialog) { PostMessageA(TreeOf(dialog), WM_KEYDOWN, VK_ESCAPE, 1); }},
      {"caption's close button",
       [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    bool ownerDisabled = false;
    bool closed = false;
    HWND owner = nullptr;
    InspectorRun run = OpenOwn(
        [&](HWND dialog) {
          // The owner and its disabled state must be read before closing, because afterwards the
          // dialog's handle is no longer valid and the owner is enabled again.
          owner = GetWindow(dialog, GW_OWNER);
          ownerDisabled = !IsWindowEnabled(host);
          way.close(dialog);
          closed = WaitFor([&] { return !IsWindow(dialog); });
        },
        host);
    ExpectClosedNormally(run);
    EXPECT_TRUE(closed);
    EXPECT_EQ(owner, host);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(host));
  }
}

// "Feedback" and the banner go to the shell; a recorder program stands in
// for the mail program and the browser.
namespace {

// Redirects the two link protocols to a program that logs the link it is given, for as long as the
// object lives. The constructor saves each command before overwriting it, and the destructor puts
// the commands back and deletes the log. An instance must therefore exist before the dialog is
// used.
class ProtocolRecorder {
 public:
  ProtocolRecorder() {
    std::remove(LogPath().c_str());
    for (const char* protocol : {"mailto", "https"}) {
      std::string key = std::string(protocol) + "\\shell\\open\\command";
      Saved saved{key, ReadDefault(key)};
      saved_.push_back(saved);
      // The shell replaces %1 with the link. Both parts are quoted, so a program path with spaces
      // stays in one piece and the link arrives as a single argument.
      std::string command = "\"" + test_support::TestProgramPath("url_recorder.exe") + "\" \"%1\"";
      WriteDefault(key, command);
    }
  }
  ~ProtocolRecorder() {
    for (const Saved& saved : saved_) {
      // An empty saved value means that there was no command before, so the key is removed instead
      // of being left with an empty command.
      if (saved.value.empty()) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, saved.key.c_str());
      } else {
        WriteDefault(saved.key, saved.value);
      }
    }
    std::remove(LogPath().c_str());
  }
  static std::string LogPath() { return test_support::TestProgramPath("url_recorder.log"); }
  // Reads the log from the start on every call. A log that does not exist yet gives no lines and
  // no error, so WaitFor can poll it before the recorder has written anything.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::ifstream log(LogPath());
    for (std::string line; std::getline(log, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

 private:
  struct Saved {
    std::string key;
    std::string value;
  };
  static std::string ReadDefault(const std::string& key) {
    char value[1024];
    // The length goes in as the size of the buffer and comes back as the size of the value, so it
    // must be set before the call.
    LONG length = sizeof(value);
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &length) != ERROR_SUCCESS) return "";
    return value;
  }
  static void WriteDefault(const std::string& key, const std::string& value) {
    // The function creates the missing parts of the key path itself, so a protocol that was never
    // registered needs no preparation.
    RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size()));
  }
  std::vector<Saved> saved_;
};

}  // namespace

TEST_F(Inspector, FeedbackTheBannerAndTheQuestionMarkOpenTheVendorsLinksAndText) {
  ProtocolRecorder recorder;
  std::string information;
  // Starts as a value that is not null. The test expects a null owner at the end, and a null start
  // would pass even if the message box had never been examined.
  HWND informationOwner = reinterpret_cast<HWND>(1);
  bool dialogEnabledMeanwhile = false;

  ExpectClosedNormally(OpenOwn([&](HWND dialog) {
    // The banner's other notifications open nothing.
    HWND banner = GetDlgItem(dialog, Banner);
    // Disabling and enabling makes the banner send notifications that are not clicks. If one of
    // them opened a page, the final count of exactly three lines would not hold.
    EnableWindow(banner, FALSE);
    EnableWindow(banner, TRUE);

    Click(dialog, FeedbackButton);
    // The recorder runs as a separate process for each link. Waiting for its line before the next
    // action keeps the log in the order of the clicks, on which the comparison by index relies.
    EXPECT_TRUE(WaitFor([] { return ProtocolRecorder::Lines().size() == 1; }));

    // A click and a double click on the banner: one page for each notification.
    SendMessageA(banner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(banner, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(WaitFor([] { return ProtocolRecorder::Lines().size() == 2; }));
    SendMessageA(banner, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(banner, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(WaitFor([] { return ProtocolRecorder::Lines().size() == 3; }));

    // Posted for the same reason as the priority command: the click does not return while the
    // message box is open, and this thread must find and close the box.
    PostMessageA(GetDlgItem(dialog, AboutProductButton), BM_CLICK, 0, 0);
    HWND box = WaitForThreadWindow(GetWindowThreadProcessId(dialog, nullptr), [&](HWND window) {
      return window != dialog && IsDialogWindow(window) && TextOf(window) == "What is Quillarc";
    });
    ASSERT_NE(box, nullptr);
    information = MessageBoxText(box);
    informationOwner = GetWindow(box, GW_OWNER);
    // A message box without an owner disables no other window, so the inspector must still be
    // enabled while the box is shown. Both facts are stored here and checked after closing.
    dialogEnabledMeanwhile = IsWindowEnabled(dialog) != FALSE;
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  }));

  std::vector<std::string> lines = ProtocolRecorder::Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "mailto:feedback@example.com");
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the link and leaves the rest open.
  EXPECT_EQ(lines[1].rfind("https://www.example.com/", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], lines[1]);
  EXPECT_EQ(informationOwner, nullptr);
  EXPECT_TRUE(dialogEnabledMeanwhile);
  EXPECT_NE(information.find("Quillarc"), std::string::npos) << information;
  EXPECT_NE(information.find("demo"), std::string::npos) << information;
  EXPECT_NE(information.find("banner"), std::string::npos) << information;
}
