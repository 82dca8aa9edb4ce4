// The CSV writer of "save": a fresh listing through the module's own
// exports, each field as text through the content fields' look-up, written
// as a copy is (beside the target, then moved in).
#include "commands/listing_csv.h"

#include <vector>

#include "backend/process_layer/file_holders.h"
#include "platform/text_encoding.h"
#include "commands/command_progress.h"
#include "listed_files/field_values.h"
#include "host_interface/host_interface.h"
#include "host_interface/local_files.h"

namespace {

constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// A text that a spreadsheet would take for a formula: the processes choose
// their window titles, command lines and version texts.
bool BeginsAsAFormula(std::wstring_view text) {
  return !text.empty() && std::wstring_view(L"=+-@\t\r").find(text.front()) != std::wstring_view::npos;
}

// A field as RFC 4180 has it: quoted, with its quotes doubled, when it holds
// a comma, a quote or a line break. A text that begins as a formula is
// quoted with an apostrophe before it, so that a spreadsheet shows it as
// text and evaluates nothing; numbers and times are written as they are.
void AppendField(std::string& csv, std::wstring_view text, bool isText = true) {
  bool formula = isText && BeginsAsAFormula(text);
  if (!formula && text.find_first_of(L",\"\r\n") == std::wstring_view::npos) {
    platform::AppendUtf16AsUtf8(csv, text);
    return;
  }
  csv += '"';
  if (formula) csv += '\'';
  size_t at = 0;
  for (size_t quote = text.find(L'"'); quote != std::wstring_view::npos; quote = text.find(L'"', at)) {
    platform::AppendUtf16AsUtf8(csv, text.substr(at, quote + 1 - at));
    csv += '"';
    at = quote + 1;
  }
  platform::AppendUtf16AsUtf8(csv, text.substr(at));
  csv += '"';
}

}  // namespace

std::string ListingAsCsv(const std::vector<std::wstring>& names, size_t& rows) {
  int fields = ContentFieldCount();
  std::string csv;
  csv += "Name";
  std::vector<bool> isText(static_cast<size_t>(fields));
  for (int field = 0; field < fields; ++field) {
    csv += ',';
    AppendField(csv, platform::AnsiToUtf16(ContentFieldName(field)));
    int type = ContentFieldDescription(field)->type;
    isText[static_cast<size_t>(field)] = type == FieldString || type == FieldStringW;
  }
  csv += "\r\n";
  std::wstring remote;
  for (const std::wstring& name : names) {
    remote.assign(L"\\").append(name);
    AppendField(csv, name);
    for (int field = 0; field < fields; ++field) {
      csv += ',';
      AppendField(csv, ContentFieldText(remote.c_str(), field), isText[static_cast<size_t>(field)]);
    }
    csv += "\r\n";
  }
  rows = names.size();
  return csv;
}

int RunSaveCommand(const QuoteCommand& command, const CommandHost& host) {
  std::wstring name = L"processes-" + LocalTimeStamp() + L".csv";
  std::wstring target;
  if (command.paths.empty()) {
    std::optional<std::wstring> folder =
        host.askFolder(L"Save the list of processes as a CSV file in this folder:", DocumentsFolder());
    if (!folder) return host.canRequest ? FsExecuteOk : FsExecuteError;
    target = PathInFolder(holders::FullPath(*folder), name);
  } else {
    target = holders::FullPath(command.paths.front());
    // A folder gets the file of today's name.
    DWORD attributes = GetFileAttributesW(LocalFilePath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      target = PathInFolder(target, name);
    }
  }
  std::wstring local = LocalFilePath(target);
  bool replace = false;
  if (FileExists(local)) {
    if (!host.askYesNo(target + L" exists. Replace it?")) return host.canRequest ? FsExecuteOk : FsExecuteError;
    replace = true;
  }
  size_t rows = 0;
  DWORD error = 0;
  int written = FsGetFileWriteError;
  // Built and written with the progress window; a cancelled save writes no
  // file. Once the new file is moved in, the save is done: a Cancel pressed
  // during the move came too late.
  bool finished = RunWithProgress(host.window, L"Saving the list of processes as\n" + target,
                                  [&](CommandProgress& progress) {
                                    std::string csv = ListingAsCsv(host.listFileNames ? host.listFileNames() : std::vector<std::wstring>(), rows);
                                    if (progress.Cancelled()) return;
                                    written = WriteFileInPlace(
                                        local,
                                        [&](HANDLE file) {
                                          return WriteAll(file, std::string_view(Utf8ByteOrderMark,
                                                                                 sizeof(Utf8ByteOrderMark) - 1)) &&
                                                 WriteAll(file, csv) && !progress.Cancelled();
                                        },
                                        replace, error, [&] { return !progress.Cancelled(); });
                                  });
  if (written == FsGetFileOk) {
    host.writeLog(LogKind::Details, L"Saved the list of processes to " + target);
    host.showMessage(L"Saved " + std::to_wstring(rows) + (rows == 1 ? L" process" : L" processes") + L" to " +
                     target + (finished ? L"." : L"; the Cancel came too late to stop it."));
    return FsExecuteOk;
  }
  if (!finished) {
    host.showMessage(L"\"save\" was cancelled: " + target + (replace ? L" was left as it was." : L" was not written."));
    return FsExecuteOk;
  }
  std::wstring why = written == FsGetFileExists ? L"it appeared meanwhile; nothing was replaced" : SystemErrorText(error);
  host.writeLog(LogKind::ImportantError, L"\"save\" could not write " + target + L": " + why);
  host.showMessage(L"\"save\" could not write " + target + L": " + why + L".");
  return FsExecuteError;
}
