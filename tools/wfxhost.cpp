// A small command-line host for file-system plugins: it loads a .wfx module
// and drives it through its exports the way the file manager does. A module
// with the Unicode ("W") exports is driven through those, with the arguments
// taken in UTF-16 and every name printed in UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using FsInitProc = int(WINAPI*)(int, void*, void*, void*);
using FsFindFirstProc = HANDLE(WINAPI*)(char*, WIN32_FIND_DATAA*);
using FsFindNextProc = BOOL(WINAPI*)(HANDLE, WIN32_FIND_DATAA*);
using FsFindCloseProc = int(WINAPI*)(HANDLE);
using FsGetFileProc = int(WINAPI*)(char*, char*, int, void*);
using FsExecuteFileProc = int(WINAPI*)(HWND, char*, char*);
using FsDeleteFileProc = BOOL(WINAPI*)(char*);
using FsGetDefRootNameProc = void(WINAPI*)(char*, int);
using FsExtractCustomIconProc = int(WINAPI*)(char*, int, HICON*);
using FsStatusInfoProc = void(WINAPI*)(char*, int, int);
using FsPutFileProc = int(WINAPI*)(char*, char*, int);
using FsMkDirProc = BOOL(WINAPI*)(char*);

// Entry points found in one loaded module. LoadPlugin fills them and main keeps the struct until
// the process ends, so the pointers stay usable. A module with the Unicode exports still needs
// this table: the listing's close and the root name come from here on that route too.
struct Plugin {
  HMODULE module = nullptr;
  FsInitProc init = nullptr;
  FsFindFirstProc findFirst = nullptr;
  FsFindNextProc findNext = nullptr;
  FsFindCloseProc findClose = nullptr;
  FsGetFileProc getFile = nullptr;
  FsExecuteFileProc executeFile = nullptr;
  FsDeleteFileProc deleteFile = nullptr;
  FsGetDefRootNameProc getDefRootName = nullptr;
  FsExtractCustomIconProc extractCustomIcon = nullptr;
  FsStatusInfoProc statusInfo = nullptr;
  // LoadPlugin accepts a module where this or mkDir is null; CommandPut tests both before its
  // first call.
  FsPutFileProc putFile = nullptr;  // optional, as the folder
  FsMkDirProc mkDir = nullptr;
};

template <typename Proc>
Proc Export(HMODULE module, const char* name) {
  // A missing export comes back as null, which the callers test. The step through void* avoids a
  // direct cast between unrelated function types, which compilers warn about. Proc must match the
  // export's real signature, as nothing checks it here.
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Looks up the ANSI exports and returns true when the ten required ones are present. The Unicode
// exports are looked for afterwards, so a module has to offer this ANSI set as well. On false the
// struct may be partly filled, and main stops there.
bool LoadPlugin(const char* path, Plugin& plugin) {
  plugin.module = LoadLibraryA(path);
  if (plugin.module == nullptr) {
    // GetLastError is evaluated as an argument, before fprintf runs, so the output call cannot
    // overwrite the code.
    std::fprintf(stderr, "wfxhost: cannot load %s (error %lu)\n", path, GetLastError());
    return false;
  }
  plugin.init = Export<FsInitProc>(plugin.module, "FsInit");
  plugin.findFirst = Export<FsFindFirstProc>(plugin.module, "FsFindFirst");
  plugin.findNext = Export<FsFindNextProc>(plugin.module, "FsFindNext");
  plugin.findClose = Export<FsFindCloseProc>(plugin.module, "FsFindClose");
  plugin.getFile = Export<FsGetFileProc>(plugin.module, "FsGetFile");
  plugin.executeFile = Export<FsExecuteFileProc>(plugin.module, "FsExecuteFile");
  plugin.deleteFile = Export<FsDeleteFileProc>(plugin.module, "FsDeleteFile");
  plugin.getDefRootName = Export<FsGetDefRootNameProc>(plugin.module, "FsGetDefRootName");
  plugin.extractCustomIcon = Export<FsExtractCustomIconProc>(plugin.module, "FsExtractCustomIcon");
  plugin.statusInfo = Export<FsStatusInfoProc>(plugin.module, "FsStatusInfo");
  plugin.putFile = Export<FsPutFileProc>(plugin.module, "FsPutFile");
  plugin.mkDir = Export<FsMkDirProc>(plugin.module, "FsMkDir");
  // putFile and mkDir are left out of this test, so a module without them still serves the other
  // commands.
  if (!plugin.init || !plugin.findFirst || !plugin.findNext || !plugin.findClose ||
      !plugin.getFile || !plugin.executeFile || !plugin.deleteFile || !plugin.getDefRootName ||
      !plugin.extractCustomIcon || !plugin.statusInfo) {
    std::fprintf(stderr, "wfxhost: %s lacks a file-system plugin export\n", path);
    return false;
  }
  return true;
}

// Called back by the plugin during a copy. It writes to the error stream, which keeps progress out
// of a report printed on the standard output. The return value 0 tells the plugin to carry on.
int WINAPI Progress(int pluginNumber, char* source, char* target, int percent) {
  std::fprintf(stderr, "[plugin %d] %s -> %s: %d%%\n", pluginNumber, source ? source : "",
               target ? target : "", percent);
  return 0;
}

// What FsStatusInfo tells around a copy into the plugin, as a file manager's
// F5 sends it: the start, then one put per file, then the end.
constexpr int StatusStart = 0;
constexpr int StatusEnd = 1;
constexpr int StatusPutSingle = 4;
constexpr int StatusPutMulti = 5;
// Sent around each single folder call, nested inside the start and end of the whole put.
constexpr int StatusMkDir = 10;
// The one request type that waits for an answer; AnswerOnConsole prints the others and accepts
// them at once.
constexpr int RequestYesNo = 9;

// One call of a copy into the plugin: a folder to make there, or a file to put.
struct PutStep {
  // When true, the put commands pass just the remote name to the plugin, and the local one has no
  // part in the call.
  bool folder;
  std::wstring local;
  // Starts with a backslash, the plugin's root, and holds the item's own name plus the path below
  // it.
  std::wstring remote;
};

// The calls for one local item, in a file manager's order: a folder is made,
// then what is in it; a file is put. Names are full paths.
void AddPutSteps(const std::wstring& local, const std::wstring& remote, std::vector<PutStep>& steps) {
  DWORD attributes = GetFileAttributesW(local.c_str());
  // The invalid value has all bits set, the directory bit included, so it needs its own test. A
  // path that cannot be examined thus becomes a file step, and the plugin's result for it shows up
  // in the output.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    steps.push_back({false, local, remote});
    return;
  }
  // The folder goes in before its contents, so a parent is made before anything is put into it.
  // For a folder "a" holding "b.txt" the steps are: make "\a", then put "\a\b.txt".
  steps.push_back({true, local, remote});
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // The names are gathered first and the search closed before the recursion below, so however deep
  // the tree is, one search handle is open at a time.
  HANDLE search = FindFirstFileW((local + L"\\*").c_str(), &found);
  // A folder that cannot be searched keeps its own step and adds nothing below it.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // Without this test the recursion would enter the same folder again through "." and climb to
    // its parent through "..".
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : names) AddPutSteps(local + L"\\" + name, remote + L"\\" + name, steps);
}

// Turns the items given on the command line into one flat list of calls, in the order given. An
// item "C:\data\logs\" becomes local "C:\data\logs" and remote "\logs", so a file in it gets the
// remote name "\logs\a.txt": the folders above the item are not carried over.
std::vector<PutStep> PutSteps(const std::vector<std::wstring>& items) {
  std::vector<PutStep> steps;
  for (const std::wstring& item : items) {
    // Room for the longest path Windows accepts, so the buffer need not be grown.
    std::wstring local(32768, L'\0');
    DWORD length = GetFullPathNameW(item.c_str(), static_cast<DWORD>(local.size()), local.data(), nullptr);
    // The call returns 0 on failure and the needed size, terminator included, when the buffer is
    // too small. Both cases end up as an empty string here, and the next line then falls back to
    // the item as typed.
    local.resize(length != 0 && length < local.size() ? length : 0);
    if (local.empty()) local = item;
    while (local.size() > 3 && local.back() == L'\\') local.pop_back();
    // Trailing backslashes have to be gone by now, or the part after the last one would be empty.
    // The limit of three characters above leaves a drive root such as "C:\" whole.
    size_t cut = local.find_last_of(L'\\');
    AddPutSteps(local, L"\\" + (cut == std::wstring::npos ? local : local.substr(cut + 1)), steps);
  }
  return steps;
}

// Converts to the system's ANSI code page for the ANSI exports and for printing; characters
// outside that page are replaced. The first call asks for the length, which counts the terminator
// because of the -1, and the last resize drops that terminator again. If the conversion fails, the
// one-byte buffer gives an empty string.
std::string AnsiText(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, result.data(), length, nullptr, nullptr);
  result.resize(std::strlen(result.c_str()));
  return result;
}

// The plugin's messages and questions on the console; a question reads its
// answer from the standard input ("y" is yes).
BOOL AnswerOnConsole(int requestType, const std::string& text) {
  std::printf("%s\n", text.c_str());
  // A plain message needs no answer, so TRUE stands for its OK button.
  if (requestType != RequestYesNo) return TRUE;
  std::printf("[y/n] ");
  // The prompt has no line end, so without the flush it could stay in the buffer while the program
  // already waits for input.
  std::fflush(stdout);
  char answer[16] = {};
  // End of input counts as no, so a run with no console input does not agree to a question by
  // default.
  if (std::fgets(answer, sizeof(answer), stdin) == nullptr) return FALSE;
  return answer[0] == 'y' || answer[0] == 'Y';
}

// Callback for the ANSI interface. It is handed over in FsInit by the put and by typed lines; the
// other commands pass null in its place. Title and return buffer are ignored, so a request for
// typed text gets no text back.
BOOL WINAPI Request(int /*pluginNumber*/, int requestType, char* /*title*/, char* text, char* /*returned*/,
                    int /*maximumLength*/) {
  return AnswerOnConsole(requestType, text != nullptr ? text : "");
}

// Handed over by TypeLine alone, so a plugin's log lines appear for find and release.
void WINAPI Log(int /*pluginNumber*/, int /*messageType*/, char* text) {
  std::printf("[log] %s\n", text != nullptr ? text : "");
}

// A line typed into the plugin's directory, as a file manager hands it over.
int TypeLine(const Plugin& plugin, const std::string& line) {
  // A second FsInit: main has already called it with null for the log and request callbacks, and a
  // typed line needs both. The plugin number stays 1.
  plugin.init(1, reinterpret_cast<void*>(&Progress), reinterpret_cast<void*>(&Log), reinterpret_cast<void*>(&Request));
  // The prefix marks the text as a typed line rather than a verb for a file. For find the verb
  // becomes: quote find "text". It is a std::string so that data() gives the export a writable
  // buffer.
  std::string verb = "quote " + line;
  char directory[] = "\\";
  int result = plugin.executeFile(GetConsoleWindow(), directory, verb.data());
  std::printf("FsExecuteFile \\ %s: %d\n", verb.c_str(), result);
  return result;
}

// The arguments as one typed line: each in double quotes.
std::string QuotedLine(const char* command, int count, char** arguments) {
  // The command word itself stays unquoted. With "release" and the arguments C:\a b and D:\c the
  // line is: release "C:\a b" "D:\c".
  std::string line = command;
  for (int i = 0; i < count; ++i) line += std::string(" \"") + arguments[i] + "\"";
  return line;
}

// Sends a whole copy into the plugin: start, one call per step, end. A failed step is counted and
// the rest still run; the exit code is 0 when no step failed and 1 otherwise.
int CommandPut(const Plugin& plugin, int count, char** files) {
  if (plugin.putFile == nullptr || plugin.mkDir == nullptr) {
    std::fprintf(stderr, "wfxhost: the module has no FsPutFile and FsMkDir\n");
    return 1;
  }
  // FsInit again, this time with Request, so that a question the plugin asks during the copy
  // reaches the console.
  plugin.init(1, reinterpret_cast<void*>(&Progress), nullptr, reinterpret_cast<void*>(&Request));
  std::vector<std::wstring> items;
  for (int i = 0; i < count; ++i) {
    // The arguments arrive in the ANSI code page and are widened here because PutSteps works with
    // the wide file functions. The steps are converted back before each plugin call.
    int length = MultiByteToWideChar(CP_ACP, 0, files[i], -1, nullptr, 0);
    std::wstring item(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, files[i], -1, item.data(), length);
    item.resize(std::wcslen(item.c_str()));
    items.push_back(item);
  }
  char directory[] = "\\";
  // Chosen by the number of arguments, not of files: one folder with a hundred files in it is
  // still announced as a single put.
  int operation = count == 1 ? StatusPutSingle : StatusPutMulti;
  plugin.statusInfo(directory, StatusStart, operation);
  int failed = 0;
  for (const PutStep& step : PutSteps(items)) {
    // Named strings rather than temporaries, as the exports take writable char pointers that must
    // stay valid through the call.
    std::string local = AnsiText(step.local);
    std::string remote = AnsiText(step.remote);
    if (step.folder) {
      plugin.statusInfo(directory, StatusStart, StatusMkDir);
      BOOL made = plugin.mkDir(remote.data());
      plugin.statusInfo(directory, StatusEnd, StatusMkDir);
      std::printf("FsMkDir %s: %d\n", remote.c_str(), made);
      // mkDir returns a BOOL, where 0 is failure, while putFile below returns 0 for success; hence
      // the two opposite tests.
      failed += !made;
      continue;
    }
    int result = plugin.putFile(local.data(), remote.data(), 0);
    std::printf("FsPutFile %s -> %s: %d\n", local.c_str(), remote.c_str(), result);
    failed += result != 0;
  }
  // Sent after failed steps too, so that each start the plugin saw is matched by an end.
  plugin.statusInfo(directory, StatusEnd, operation);
  return failed == 0 ? 0 : 1;
}

// Names in a listing carry no leading backslash, while the exports expect a path from the plugin's
// root. "a.txt" becomes "\a.txt", and a name that already starts with a backslash is left as it
// is.
std::string RemoteName(const char* name) {
  return name[0] == '\\' ? std::string(name) : "\\" + std::string(name);
}

std::string FormatDate(const FILETIME& time) {
  // This value is a marker for a missing date, not a time, so it is caught before the conversion.
  if (time.dwLowDateTime == 0xFFFFFFFEu && time.dwHighDateTime == 0xFFFFFFFFu) return "-";
  FILETIME local;
  SYSTEMTIME parts;
  // File times are UTC and are shown in local time. A value the system cannot convert gives "?"
  // rather than a made-up date.
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &parts)) return "?";
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth,
                parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
  return text;
}

// What the commands need from one find record, copied out because the record is overwritten by the
// next call.
struct Entry {
  std::string name;
  unsigned long long size;
  FILETIME date;
};

std::vector<Entry> List(const Plugin& plugin) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  // The first call already fills the record, which is why the loop below stores before it asks for
  // the next one.
  HANDLE listing = plugin.findFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      // The size comes in two 32-bit halves. The cast has to precede the shift, as a 32-bit value
      // cannot be shifted by 32: high 1 and low 0 give 4294967296.
      entries.push_back({record.cFileName,
                         (static_cast<unsigned long long>(record.nFileSizeHigh) << 32) | record.nFileSizeLow,
                         record.ftLastWriteTime});
    } while (plugin.findNext(listing, &record));
  }
  plugin.findClose(listing);
  return entries;
}

int CommandList(const Plugin& plugin) {
  char root[MAX_PATH];
  plugin.getDefRootName(root, sizeof(root));
  std::vector<Entry> entries = List(plugin);
  std::printf("Directory of \\\\%s (%u entries)\n", root, static_cast<unsigned>(entries.size()));
  for (const Entry& entry : entries) {
    std::printf("%-40s %12llu  %s\n", entry.name.c_str(), entry.size, FormatDate(entry.date).c_str());
  }
  return 0;
}

// Copies the bytes unread and unchanged in blocks, so the report's size does not matter. The
// result 1 means the file could not be opened.
int PrintFile(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  char buffer[4096];
  size_t length;
  while ((length = std::fread(buffer, 1, sizeof(buffer), file)) > 0) std::fwrite(buffer, 1, length, stdout);
  std::fclose(file);
  return 0;
}

// The last section of a copied report, from its "Open files" line on: the
// files and folders the process has open.
int PrintOpenFiles(FILE* file) {
  // Takes over the file and closes it, so callers can pass the result of fopen straight in; null
  // means the open failed.
  if (file == nullptr) return 1;
  std::string report;
  char buffer[4096];
  size_t length;
  while ((length = std::fread(buffer, 1, sizeof(buffer), file)) > 0) report.append(buffer, length);
  std::fclose(file);
  // Searched from the end, so an earlier line with the same words is passed over. The line end in
  // the pattern ties the match to the start of a line.
  size_t at = report.rfind("\r\nOpen files");
  // The 2 steps over the carriage return and line feed that were part of the match, so the output
  // begins with the heading itself.
  std::printf("%s", at == std::string::npos ? "no \"Open files\" section\n" : report.c_str() + at + 2);
  return 0;
}

// Copy flags 0 keep an existing file (result 1); 1 replaces it, as a host
// asks for once the user said "overwrite".
constexpr int KeepExisting = 0;
constexpr int Overwrite = 1;

// Shared by get, cat and demo. Returns the plugin's own result code, where 0 is success, and get
// and cat hand it on as the exit code.
int CommandGet(const Plugin& plugin, const char* name, const char* localFile, int copyFlags = KeepExisting) {
  std::string remote = RemoteName(name);
  // A writable copy, terminator included, since the export takes a plain char pointer for the
  // local name. The message below prints the caller's name, not this buffer.
  std::vector<char> local(localFile, localFile + std::strlen(localFile) + 1);
  int result = plugin.getFile(remote.data(), local.data(), copyFlags, nullptr);
  std::printf("FsGetFile %s -> %s: %d\n", remote.c_str(), localFile, result);
  return result;
}

// Copies a file out into a temporary file, prints its report (whole, or only
// the files its process has open) and deletes the file again.
int CommandCat(const Plugin& plugin, const char* name, bool openFilesOnly) {
  char folder[MAX_PATH], file[MAX_PATH];
  GetTempPathA(sizeof(folder), folder);
  // With 0 as the number the system picks a free name and creates an empty file under it. The copy
  // therefore meets an existing file, and with KeepExisting the plugin would refuse it.
  GetTempFileNameA(folder, "rav", 0, file);
  int result = CommandGet(plugin, name, file, Overwrite);
  if (openFilesOnly) {
    PrintOpenFiles(std::fopen(file, "rb"));
  } else {
    PrintFile(file);
  }
  DeleteFileA(file);
  // The result is that of the copy; whether the printing worked is not reported.
  return result;
}

// Lists, then copies this host's own process file and prints the report.
int CommandDemo(const Plugin& plugin) {
  CommandList(plugin);
  char suffix[16];
  // A dot and eight hexadecimal digits, nine characters in all: process 4660 gives ".00001234".
  // Listing names are matched by this ending.
  std::snprintf(suffix, sizeof(suffix), ".%08lX", GetCurrentProcessId());
  for (const Entry& entry : List(plugin)) {
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // name. It also asks for at least one character before the suffix.
    if (entry.name.size() > 9 && entry.name.compare(entry.name.size() - 9, 9, suffix) == 0) {
      char folder[MAX_PATH], file[MAX_PATH];
      GetTempPathA(sizeof(folder), folder);
      GetTempFileNameA(folder, "rav", 0, file);
      std::printf("\nCopying %s out of the plugin:\n", entry.name.c_str());
      int result = CommandGet(plugin, entry.name.c_str(), file, Overwrite);
      std::printf("----- report -----\n");
      PrintFile(file);
      std::printf("----- end of report -----\n");
      WIN32_FILE_ATTRIBUTE_DATA attributes;
      if (GetFileAttributesExA(file, GetFileExInfoStandard, &attributes) && attributes.nFileSizeLow <= 2) {
        std::printf("(the plugin wrote an empty report)\n");
      }
      DeleteFileA(file);
      return result;
    }
  }
  std::printf("wfxhost: its own process is not in the listing\n");
  return 1;
}

// The content-field exports a plugin may have; all of them or none are used.
struct ContentFields {
  // Returns the type of the field at an index and writes its name and its units, the latter
  // separated by "|". The type 0 ends the list.
  int(WINAPI* getSupportedField)(int, char*, char*, int) = nullptr;
  int(WINAPI* getValue)(char*, int, int, void*, int, int) = nullptr;
  int(WINAPI* getDefaultSortOrder)(int) = nullptr;
  // Fills four texts of one common size: contents, headers, widths and options.
  BOOL(WINAPI* getDefaultView)(char*, char*, char*, char*, int) = nullptr;
};

// One column of the default view, tied to a plugin field. Field and unit are the indexes getValue
// expects, and type decides how the column is sorted.
struct Column {
  std::string header;
  // Stays -1 when no field matches; DefaultColumns drops such a column, so later code can rely on
  // a valid index.
  int field = -1;
  int unit = 0;
  int type = 0;
  bool rightAligned = false;
};

// One cell: the text shown, and the number or text it sorts by.
struct Cell {
  std::string text;
  // Cleared by ValueCell once a value of a known type was read. The sort puts cells that are still
  // empty last.
  bool empty = true;
  double number = 0;
};

// Always returns at least one item, so callers can use the first without a test: "" gives one
// empty item and "a,b," gives "a", "b" and "". The separator must not be empty, or the search
// would stay in place and the loop would not end.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + separator.size();
  }
}

// Ignores case by the user's locale, so a column can be typed in any case.
bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The default view's columns, each "[=<fs>.Field]" or "[=<fs>.Field.Unit]",
// matched with the plugin's field list.
std::vector<Column> DefaultColumns(const ContentFields& content) {
  // One size is passed for all four buffers, so they have to stay equally long.
  char contents[2048], headers[2048], widths[2048], options[2048];
  std::vector<Column> columns;
  if (!content.getDefaultView(contents, headers, widths, options, sizeof(contents))) return columns;
  // The separator is two characters, a backslash and the letter n, not a line feed.
  std::vector<std::string> items = Split(contents, "\\n");
  std::vector<std::string> titles = Split(headers, "\\n");
  std::vector<std::string> sizes = Split(widths, ",");
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    // The smallest valid item is nine characters: seven for the prefix, one for the name and the
    // closing bracket. Others are skipped, while the index still advances, so titles and widths
    // stay in step.
    if (item.size() < 9 || item.compare(0, 7, "[=<fs>.") != 0 || item.back() != ']') continue;
    // The 8 is the prefix plus the bracket. "[=<fs>.Size.KB]" has 15 characters, so 7 are taken
    // from position 7, "Size.KB", and split into field and unit.
    std::vector<std::string> parts = Split(item.substr(7, item.size() - 8), ".");
    Column column;
    // Without a title of its own the column is headed by the field name.
    column.header = i < titles.size() ? titles[i] : parts[0];
    // The width list has two entries ahead of the first content column, and a minus sign marks
    // right alignment. With "100,20,-35,40" the first column reads "-35" and goes right, the
    // second reads "40" and goes left.
    column.rightAligned = i + 2 < sizes.size() && sizes[i + 2].compare(0, 1, "-") == 0;
    for (int index = 0;; ++index) {
      char name[256], units[256];
      int type = content.getSupportedField(index, name, units, sizeof(name));
      if (type == 0) break;
      if (!SameText(name, parts[0])) continue;
      column.field = index;
      column.type = type;
      std::vector<std::string> unitNames = Split(units, "|");
      for (size_t unit = 0; parts.size() > 1 && unit < unitNames.size(); ++unit) {
        // The unit's position is what getValue takes: in "bytes|KB|MB" the unit KB is 1. A unit
        // that is missing or not found leaves 0, the first one.
        if (SameText(unitNames[unit], parts[1])) column.unit = static_cast<int>(unit);
      }
      break;
    }
    if (column.field >= 0) columns.push_back(column);
  }
  return columns;
}

// Asks the plugin for one field of one file and turns the raw bytes into display text and a sort
// number. The switch goes by the type this call returns, not the one in the column, because a
// plugin can answer a single file with "no value".
Cell ValueCell(const ContentFields& content, const std::string& name, const Column& column) {
  Cell cell;
  std::string remote = RemoteName(name.c_str());
  // Aligned to 8 so that a plugin may store a double or a 64-bit number straight into it. The
  // reads below go through memcpy, which avoids treating a char array as another type.
  alignas(8) char value[1024];
  int type = content.getValue(remote.data(), column.field, column.unit, value, sizeof(value), 0);
  char text[64];
  switch (type) {
    case 1: {  // a 32-bit number
      int number;
      std::memcpy(&number, value, sizeof(number));
      std::snprintf(text, sizeof(text), "%d", number);
      cell.text = text;
      cell.number = number;
      break;
    }
    case 2: {  // a 64-bit number
      long long number;
      std::memcpy(&number, value, sizeof(number));
      std::snprintf(text, sizeof(text), "%lld", number);
      cell.text = text;
      cell.number = static_cast<double>(number);
      break;
    }
    case 3: {  // a double and its display text
      // The number takes the first eight bytes and the text follows directly after it. The cell
      // sorts by the number whatever the text says; with an empty text, 12.5 is shown as "12.50".
      std::memcpy(&cell.number, value, sizeof(double));
      cell.text = value + sizeof(double);
      if (cell.text.empty()) {
        std::snprintf(text, sizeof(text), "%.2f", cell.number);
        cell.text = text;
      }
      break;
    }
    case 10: {  // a UTC file time
      FILETIME time;
      std::memcpy(&time, value, sizeof(time));
      cell.text = FormatDate(time);
      // A double keeps 53 bits, so a present-day file time is rounded to steps of 16 units, or 1.6
      // microseconds. That affects the sort key alone; the shown text comes from the exact value.
      cell.number = static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                        time.dwLowDateTime);
      break;
    }
    case 8:
      cell.text = value;
      break;
    // Negative codes, 0 and types not handled here all give a blank cell that sorts last.
    default:
      return cell;
  }
  cell.empty = false;
  return cell;
}

// A top-like table: the name and the default view's columns, as the file
// manager shows them, sorted by one column in the field's own order.
int CommandColumns(const Plugin& plugin, const char* sortColumn) {
  ContentFields content;
  content.getSupportedField = Export<decltype(content.getSupportedField)>(plugin.module, "FsContentGetSupportedField");
  content.getValue = Export<decltype(content.getValue)>(plugin.module, "FsContentGetValue");
  content.getDefaultSortOrder = Export<decltype(content.getDefaultSortOrder)>(plugin.module, "FsContentGetDefaultSortOrder");
  content.getDefaultView = Export<decltype(content.getDefaultView)>(plugin.module, "FsContentGetDefaultView");
  if (!content.getSupportedField || !content.getValue || !content.getDefaultSortOrder || !content.getDefaultView) {
    std::fprintf(stderr, "wfxhost: the plugin has no content fields\n");
    return 1;
  }
  std::vector<Column> columns = DefaultColumns(content);
  if (columns.empty()) {
    std::fprintf(stderr, "wfxhost: the plugin proposes no columns\n");
    return 1;
  }
  // The value -1 leaves the rows in the plugin's own order. If two columns share a header, the
  // last one is taken.
  int sortBy = -1;
  if (sortColumn != nullptr) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (SameText(columns[i].header, sortColumn)) sortBy = static_cast<int>(i);
    }
    if (sortBy < 0) {
      std::fprintf(stderr, "wfxhost: no column %s; the columns are:", sortColumn);
      for (const Column& column : columns) std::fprintf(stderr, " \"%s\"", column.header.c_str());
      std::fprintf(stderr, "\n");
      return 2;
    }
  }

  struct Row {
    std::string name;
    std::vector<Cell> cells;
  };
  // A first listing, a second later, gives the plugin a moment to measure CPU against.
  List(plugin);
  Sleep(1000);
  std::vector<Row> rows;
  for (const Entry& entry : List(plugin)) {
    Row row{entry.name, {}};
    // One cell per column in the same order, so a column's index also finds its cell in each row;
    // the sort and the printing depend on that.
    for (const Column& column : columns) row.cells.push_back(ValueCell(content, entry.name, column));
    rows.push_back(std::move(row));
  }
  if (sortBy >= 0) {
    const Column& column = columns[static_cast<size_t>(sortBy)];
    // A negative default order means the field is best shown from the highest value down, as for a
    // load figure.
    bool descending = content.getDefaultSortOrder(column.field) < 0;
    bool byText = column.type == 8;
    // Stable, so rows with equal keys keep the order of the listing.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      const Cell& x = a.cells[static_cast<size_t>(sortBy)];
      const Cell& y = b.cells[static_cast<size_t>(sortBy)];
      if (x.empty != y.empty) return y.empty;  // empty cells last, either way
      // Two empty cells are equal. The comparison must say "not less" both ways for equal rows, or
      // the sort's behaviour is undefined.
      if (x.empty) return false;
      int order = byText ? lstrcmpiA(x.text.c_str(), y.text.c_str())
                         : (x.number < y.number ? -1 : x.number > y.number ? 1 : 0);
      // Example with the values 9 and 5: the order is 1, so a descending sort puts 9 first and an
      // ascending one puts 5 first.
      return descending ? order > 0 : order < 0;
    });
  }

  // Each column as wide as its widest cell, texts at most 40 characters.
  constexpr size_t WidestText = 40;
  // The length of the heading "Name", so the heading fits over short names or an empty list.
  size_t nameWidth = 4;
  for (const Row& row : rows) nameWidth = std::max(nameWidth, std::min(row.name.size(), WidestText));
  std::vector<size_t> widths;
  for (size_t i = 0; i < columns.size(); ++i) {
    // Starts from the header, which is not subject to the limit: a header longer than 40
    // characters widens its column instead of being cut.
    size_t width = columns[i].header.size();
    for (const Row& row : rows) width = std::max(width, std::min(row.cells[i].text.size(), WidestText));
    widths.push_back(width);
  }
  auto printCell = [](const std::string& text, size_t width, bool right) {
    // The printf width pads but does not shorten, so a long text is cut here to keep the columns
    // in line.
    std::string shown = text.size() > width ? text.substr(0, width) : text;
    std::printf(right ? " %*s" : " %-*s", static_cast<int>(width), shown.c_str());
  };
  printCell("Name", nameWidth, false);
  for (size_t i = 0; i < columns.size(); ++i) printCell(columns[i].header, widths[i], columns[i].rightAligned);
  std::printf("\n");
  for (const Row& row : rows) {
    printCell(row.name, nameWidth, false);
    for (size_t i = 0; i < columns.size(); ++i) printCell(row.cells[i].text, widths[i], columns[i].rightAligned);
    std::printf("\n");
  }
  return 0;
}

// Goes to the error stream; the callers return 2 after it.
void Usage() {
  std::fprintf(stderr,
               "usage: wfxhost PLUGIN.wfx COMMAND\n"
               "  root                  the plugin's root name\n"
               "  ls                    list the directory: name, size, date\n"
               "  get NAME LOCALFILE    copy a file out of the plugin\n"
               "  cat NAME              copy a file out and print it\n"
               "  rm NAME               delete a file\n"
               "  exec NAME VERB        execute a file with a verb (open, properties)\n"
               "  icon NAME             ask for a file's icon\n"
               "  demo                  ls, then copy this host's own process file and print it\n"
               "  cols [COLUMN]         list with the plugin's default columns, sorted by a column\n"
               "  put LOCALFILE...      copy local files or folders in, as a file manager does: a start,\n"
               "                        each folder made and each file put, an end; the plugin's\n"
               "                        questions are answered here\n"
               "  files NAME            copy a file out and print the files and folders its process has open\n"
               "  find TEXT             type \"find TEXT\" into the directory: who uses a path with TEXT\n"
               "  release PATH...       type \"release PATH...\": close the handles that hold the paths,\n"
               "                        the question answered here; the plugin's log lines printed\n"
               "A module with the Unicode exports is driven through them; names print in UTF-8.\n");
}

// ---- The Unicode interface -------------------------------------------------------

using FsInitWProc = int(WINAPI*)(int, void*, void*, void*);
using FsFindFirstWProc = HANDLE(WINAPI*)(WCHAR*, WIN32_FIND_DATAW*);
using FsFindNextWProc = BOOL(WINAPI*)(HANDLE, WIN32_FIND_DATAW*);
using FsGetFileWProc = int(WINAPI*)(WCHAR*, WCHAR*, int, void*);
using FsExecuteFileWProc = int(WINAPI*)(HWND, WCHAR*, WCHAR*);
using FsDeleteFileWProc = BOOL(WINAPI*)(WCHAR*);
using FsExtractCustomIconWProc = int(WINAPI*)(WCHAR*, int, HICON*);
using FsStatusInfoWProc = void(WINAPI*)(WCHAR*, int, int);
using FsPutFileWProc = int(WINAPI*)(WCHAR*, WCHAR*, int);
using FsMkDirWProc = BOOL(WINAPI*)(WCHAR*);

// The wide counterparts of the calls that carry names. It has no close and no root name, so
// functions that need those take a Plugin beside it.
struct PluginW {
  FsInitWProc init = nullptr;
  FsFindFirstWProc findFirst = nullptr;
  FsFindNextWProc findNext = nullptr;
  FsGetFileWProc getFile = nullptr;
  FsExecuteFileWProc executeFile = nullptr;
  FsDeleteFileWProc deleteFile = nullptr;
  FsExtractCustomIconWProc extractCustomIcon = nullptr;
  // CommandPutW tests this one as well, unlike CommandPut, where LoadPlugin has already required
  // it.
  FsStatusInfoWProc statusInfo = nullptr;  // optional, as the put
  FsPutFileWProc putFile = nullptr;
  FsMkDirWProc mkDir = nullptr;
};

// True when the module has the whole Unicode interface.
bool FindUnicodeExports(HMODULE module, PluginW& plugin) {
  plugin.init = Export<FsInitWProc>(module, "FsInitW");
  plugin.findFirst = Export<FsFindFirstWProc>(module, "FsFindFirstW");
  plugin.findNext = Export<FsFindNextWProc>(module, "FsFindNextW");
  plugin.getFile = Export<FsGetFileWProc>(module, "FsGetFileW");
  plugin.executeFile = Export<FsExecuteFileWProc>(module, "FsExecuteFileW");
  plugin.deleteFile = Export<FsDeleteFileWProc>(module, "FsDeleteFileW");
  plugin.extractCustomIcon = Export<FsExtractCustomIconWProc>(module, "FsExtractCustomIconW");
  plugin.statusInfo = Export<FsStatusInfoWProc>(module, "FsStatusInfoW");
  plugin.putFile = Export<FsPutFileWProc>(module, "FsPutFileW");
  plugin.mkDir = Export<FsMkDirWProc>(module, "FsMkDirW");
  // The three calls of a put are not asked for. When this returns false the struct may be partly
  // filled, and main goes on with the ANSI table.
  return plugin.init && plugin.findFirst && plugin.findNext && plugin.getFile && plugin.executeFile &&
         plugin.deleteFile && plugin.extractCustomIcon;
}

// Works with an explicit length, so no terminator is written or counted. Empty text returns early
// because the conversion treats a length of 0 as an error.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                      nullptr);
  return result;
}

int WINAPI ProgressW(int pluginNumber, WCHAR* source, WCHAR* target, int percent) {
  // The temporary strings live until the end of the whole call, so their c_str pointers are valid
  // while fprintf reads them.
  std::fprintf(stderr, "[plugin %d] %s -> %s: %d%%\n", pluginNumber, Utf8(source ? source : L"").c_str(),
               Utf8(target ? target : L"").c_str(), percent);
  return 0;
}

std::wstring RemoteNameW(const std::wstring& name) {
  return !name.empty() && name[0] == L'\\' ? name : L"\\" + name;
}

struct EntryW {
  std::wstring name;
  unsigned long long size;
  FILETIME date;
};

// The same walk as List through the wide find calls, but closed through the ANSI table, as a close
// takes just the handle and has no wide form.
std::vector<EntryW> ListW(const Plugin& plugin, const PluginW& pluginW) {
  std::vector<EntryW> entries;
  WIN32_FIND_DATAW record;
  WCHAR path[] = L"\\";
  HANDLE listing = pluginW.findFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      entries.push_back({record.cFileName,
                         (static_cast<unsigned long long>(record.nFileSizeHigh) << 32) | record.nFileSizeLow,
                         record.ftLastWriteTime});
    } while (pluginW.findNext(listing, &record));
  }
  plugin.findClose(listing);
  return entries;
}

int CommandListW(const Plugin& plugin, const PluginW& pluginW) {
  char root[MAX_PATH];
  plugin.getDefRootName(root, sizeof(root));
  std::vector<EntryW> entries = ListW(plugin, pluginW);
  std::printf("Directory of \\\\%s (%u entries)\n", root, static_cast<unsigned>(entries.size()));
  for (const EntryW& entry : entries) {
    // The column counts characters, not the bytes of their UTF-8 form.
    std::string name = Utf8(entry.name);
    size_t characters = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. An "é" is the two bytes
    // C3 A9; A9 masked with C0 gives 80, so it counts once and the padding comes out right.
    for (char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < 40) name.append(40 - characters, ' ');
    std::printf("%s %12llu  %s\n", name.c_str(), entry.size, FormatDate(entry.date).c_str());
  }
  return 0;
}

int PrintFileW(const std::wstring& path) {
  // Opened through the wide call so that a path outside the ANSI code page works. Sharing for
  // reading means the open fails while someone still has the file open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char buffer[4096];
  DWORD length = 0;
  // At the end of the file ReadFile succeeds with a length of 0, so both conditions are needed to
  // stop.
  while (ReadFile(file, buffer, sizeof(buffer), &length, nullptr) && length > 0) {
    std::fwrite(buffer, 1, length, stdout);
  }
  CloseHandle(file);
  return 0;
}

// The returned file already exists and is empty. The caller copies over it with Overwrite and
// deletes it afterwards.
std::wstring TemporaryFileW() {
  WCHAR folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"rav", 0, file);
  return file;
}

int CommandGetW(const PluginW& pluginW, const std::wstring& name, const std::wstring& localFile,
                int copyFlags = KeepExisting) {
  std::wstring remote = RemoteNameW(name);
  std::wstring local = localFile;
  int result = pluginW.getFile(remote.data(), local.data(), copyFlags, nullptr);
  std::printf("FsGetFileW %s -> %s: %d\n", Utf8(remote).c_str(), Utf8(localFile).c_str(), result);
  return result;
}

int CommandCatW(const PluginW& pluginW, const std::wstring& name, bool openFilesOnly) {
  std::wstring file = TemporaryFileW();
  int result = CommandGetW(pluginW, name, file, Overwrite);
  if (openFilesOnly) {
    // PrintOpenFiles closes the file before it returns, and the deletion below depends on that, as
    // a file still open this way could not be deleted.
    PrintOpenFiles(_wfopen(file.c_str(), L"rb"));
  } else {
    PrintFileW(file);
  }
  DeleteFileW(file.c_str());
  return result;
}

BOOL WINAPI RequestW(int /*pluginNumber*/, int requestType, WCHAR* /*title*/, WCHAR* text, WCHAR* /*returned*/,
                     int /*maximumLength*/) {
  // The text is turned into UTF-8 first, so both interfaces share one console dialogue.
  return AnswerOnConsole(requestType, Utf8(text != nullptr ? text : L""));
}

void WINAPI LogW(int /*pluginNumber*/, int /*messageType*/, WCHAR* text) {
  std::printf("[log] %s\n", Utf8(text != nullptr ? text : L"").c_str());
}

int TypeLineW(const PluginW& pluginW, const std::wstring& line) {
  // Repeats the initialization of RunUnicode, which passed null for log and request, so that the
  // question and the log lines of a typed command reach the console.
  pluginW.init(1, reinterpret_cast<void*>(&ProgressW), reinterpret_cast<void*>(&LogW),
               reinterpret_cast<void*>(&RequestW));
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  int result = pluginW.executeFile(GetConsoleWindow(), directory, verb.data());
  std::printf("FsExecuteFileW \\ %s: %d\n", Utf8(verb).c_str(), result);
  return result;
}

// The same sequence as CommandPut, without the detour through the ANSI code page, so names keep
// all their characters. Again 0 is returned when no step failed.
int CommandPutW(const PluginW& pluginW, const std::vector<std::wstring>& items) {
  if (pluginW.putFile == nullptr || pluginW.mkDir == nullptr || pluginW.statusInfo == nullptr) {
    std::fprintf(stderr, "wfxhost: the module has no FsPutFileW and FsMkDirW\n");
    return 1;
  }
  pluginW.init(1, reinterpret_cast<void*>(&ProgressW), nullptr, reinterpret_cast<void*>(&RequestW));
  WCHAR directory[] = L"\\";
  int operation = items.size() == 1 ? StatusPutSingle : StatusPutMulti;
  pluginW.statusInfo(directory, StatusStart, operation);
  int failed = 0;
  // Taken by value on purpose: the exports want writable buffers, and data() of a const string
  // would not give one.
  for (PutStep step : PutSteps(items)) {
    if (step.folder) {
      pluginW.statusInfo(directory, StatusStart, StatusMkDir);
      BOOL made = pluginW.mkDir(step.remote.data());
      pluginW.statusInfo(directory, StatusEnd, StatusMkDir);
      std::printf("FsMkDirW %s: %d\n", Utf8(step.remote).c_str(), made);
      failed += !made;
      continue;
    }
    int result = pluginW.putFile(step.local.data(), step.remote.data(), 0);
    std::printf("FsPutFileW %s -> %s: %d\n", Utf8(step.local).c_str(), Utf8(step.remote).c_str(), result);
    failed += result != 0;
  }
  pluginW.statusInfo(directory, StatusEnd, operation);
  return failed == 0 ? 0 : 1;
}

int CommandDemoW(const Plugin& plugin, const PluginW& pluginW) {
  CommandListW(plugin, pluginW);
  // The suffix needs ten characters with its terminator, so 16 are enough.
  WCHAR suffix[16];
  wsprintfW(suffix, L".%08lX", GetCurrentProcessId());
  for (const EntryW& entry : ListW(plugin, pluginW)) {
    if (entry.name.size() > 9 && entry.name.compare(entry.name.size() - 9, 9, suffix) == 0) {
      std::wstring file = TemporaryFileW();
      std::printf("\nCopying %s out of the plugin:\n", Utf8(entry.name).c_str());
      int result = CommandGetW(pluginW, entry.name, file, Overwrite);
      std::printf("----- report -----\n");
      PrintFileW(file);
      std::printf("----- end of report -----\n");
      DeleteFileW(file.c_str());
      return result;
    }
  }
  std::printf("wfxhost: its own process is not in the listing\n");
  return 1;
}

// Runs one command through the wide exports. The arguments are laid out like those of main, with
// the command at index 2, so there must be at least three. A command with the wrong number of
// arguments matches no branch and ends at the usage text.
int RunUnicode(const Plugin& plugin, const PluginW& pluginW, const std::vector<std::wstring>& arguments) {
  // The console shows the UTF-8 that every name is printed in.
  SetConsoleOutputCP(CP_UTF8);
  pluginW.init(1, reinterpret_cast<void*>(&ProgressW), nullptr, nullptr);
  const std::wstring& command = arguments[2];
  size_t count = arguments.size();
  if (command == L"root") {
    char root[MAX_PATH];
    plugin.getDefRootName(root, sizeof(root));
    std::printf("%s\n", root);
    return 0;
  }
  if (command == L"ls") return CommandListW(plugin, pluginW);
  if (command == L"put" && count >= 4) {
    return CommandPutW(pluginW, std::vector<std::wstring>(arguments.begin() + 3, arguments.end()));
  }
  // The columns come through the ANSI content-field interface; their names are ASCII.
  if (command == L"cols" && count <= 4) {
    std::string column = count == 4 ? std::string(arguments[3].begin(), arguments[3].end()) : std::string();
    return CommandColumns(plugin, count == 4 ? column.c_str() : nullptr);
  }
  if (command == L"demo") return CommandDemoW(plugin, pluginW);
  if ((command == L"find" || command == L"release") && count >= 4) {
    // The wide form of QuotedLine: the command word, then each argument in double quotes.
    std::wstring line = command;
    for (size_t i = 3; i < count; ++i) line += L" \"" + arguments[i] + L"\"";
    return TypeLineW(pluginW, line);
  }
  if (command == L"files" && count == 4) return CommandCatW(pluginW, arguments[3], true);
  if (command == L"get" && count == 5) return CommandGetW(pluginW, arguments[3], arguments[4]);
  if (command == L"cat" && count == 4) return CommandCatW(pluginW, arguments[3], false);
  if (command == L"rm" && count == 4) {
    std::wstring remote = RemoteNameW(arguments[3]);
    BOOL result = pluginW.deleteFile(remote.data());
    std::printf("FsDeleteFileW %s: %d\n", Utf8(remote).c_str(), result);
    // The export returns nonzero for success, while an exit code of 0 means success, so the value
    // is turned round.
    return result ? 0 : 1;
  }
  if (command == L"exec" && count == 5) {
    std::wstring remote = RemoteNameW(arguments[3]);
    std::wstring verb = arguments[4];
    int result = pluginW.executeFile(GetConsoleWindow(), remote.data(), verb.data());
    std::printf("FsExecuteFileW %s %s: %d\n", Utf8(remote).c_str(), Utf8(verb).c_str(), result);
    return result;
  }
  if (command == L"icon" && count == 4) {
    // The host's buffer: the module may write the icon's key into it.
    std::wstring remote = RemoteNameW(arguments[3]);
    // Zero-filled because copy writes no terminator; with at most MAX_PATH - 1 characters copied,
    // the last one stays zero.
    WCHAR name[MAX_PATH] = {};
    remote.copy(name, MAX_PATH - 1);
    HICON icon = nullptr;
    int result = pluginW.extractCustomIcon(name, 0, &icon);
    std::printf("FsExtractCustomIconW %s: %d (icon %p, key %s)\n", Utf8(remote).c_str(), result,
                static_cast<void*>(icon), Utf8(name).c_str());
    // The result 2 hands the icon over to the host, which then has to destroy it. With another
    // result the handle is not the host's to free.
    if (result == 2 && icon != nullptr) DestroyIcon(icon);
    return 0;
  }
  Usage();
  return 2;
}

// The command line in UTF-16, as the system received it.
std::vector<std::wstring> WideArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  // The list and its strings are one block of memory, so a single LocalFree releases it, after the
  // strings have been copied.
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  // The empty result makes main fall back to the ANSI interface.
  if (list == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
  LocalFree(list);
  return arguments;
}

}  // namespace

// Loads the module, picks the interface and runs one command. Exit code 2 stands for wrong usage
// and 1 for a module that cannot be used; otherwise the command decides, and get, cat and exec
// return the plugin's own code.
int main(int argc, char** argv) {
  if (argc < 3) {
    Usage();
    return 2;
  }
  Plugin plugin;
  if (!LoadPlugin(argv[1], plugin)) return 1;
  PluginW pluginW;
  if (FindUnicodeExports(plugin.module, pluginW)) {
    std::vector<std::wstring> arguments = WideArguments();
    // From here on the ANSI initialization below is skipped, so on this route the module is set up
    // through FsInitW.
    if (arguments.size() >= 3) return RunUnicode(plugin, pluginW, arguments);
  }
  // Comes before any other call into the plugin on the ANSI route. Log and request are null here;
  // the commands that need them call FsInit again.
  plugin.init(1, reinterpret_cast<void*>(&Progress), nullptr, nullptr);
  std::string command = argv[2];
  if (command == "root") {
    char root[MAX_PATH];
    plugin.getDefRootName(root, sizeof(root));
    std::printf("%s\n", root);
    return 0;
  }
  if (command == "ls") return CommandList(plugin);
  if (command == "put" && argc >= 4) return CommandPut(plugin, argc - 3, argv + 3);
  if (command == "demo") return CommandDemo(plugin);
  if ((command == "find" || command == "release") && argc >= 4) {
    return TypeLine(plugin, QuotedLine(command.c_str(), argc - 3, argv + 3));
  }
  if (command == "files" && argc == 4) return CommandCat(plugin, argv[3], true);
  if (command == "cols" && argc <= 4) return CommandColumns(plugin, argc == 4 ? argv[3] : nullptr);
  if (command == "get" && argc == 5) return CommandGet(plugin, argv[3], argv[4]);
  if (command == "cat" && argc == 4) return CommandCat(plugin, argv[3], false);
  if (command == "rm" && argc == 4) {
    std::string remote = RemoteName(argv[3]);
    BOOL result = plugin.deleteFile(remote.data());
    std::printf("FsDeleteFile %s: %d\n", remote.c_str(), result);
    return result ? 0 : 1;
  }
  if (command == "exec" && argc == 5) {
    std::string remote = RemoteName(argv[3]);
    // A writable copy with its terminator, as the export takes a plain char pointer for the verb.
    std::vector<char> verb(argv[4], argv[4] + std::strlen(argv[4]) + 1);
    int result = plugin.executeFile(GetConsoleWindow(), remote.data(), verb.data());
    std::printf("FsExecuteFile %s %s: %d\n", remote.c_str(), argv[4], result);
    return result;
  }
  if (command == "icon" && argc == 4) {
    std::string remote = RemoteName(argv[3]);
    // Passed in as the file name and printed afterwards as the key, since the module may replace
    // its contents. The zero fill supplies the terminator that copy leaves out.
    char name[MAX_PATH] = {};
    remote.copy(name, MAX_PATH - 1);
    HICON icon = nullptr;
    int result = plugin.extractCustomIcon(name, 0, &icon);
    std::printf("FsExtractCustomIcon %s: %d (icon %p, key %s)\n", remote.c_str(), result,
                static_cast<void*>(icon), name);
    if (result == 2 && icon != nullptr) DestroyIcon(icon);
    return 0;
  }
  Usage();
  return 2;
}
