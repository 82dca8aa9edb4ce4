// The file of a dump: written beside its place and moved in only when whole,
// so that a failed dump (no access, no dbghelp, a full disk) leaves nothing.
#include "commands/dump_command.h"

#include <memory>
#include <mutex>
#include <optional>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/process_dump.h"
#include "commands/command_progress.h"
#include "commands/command_targets.h"
#include "host_interface/host_interface.h"
#include "host_interface/local_files.h"

namespace {

std::wstring DumpFailure(const process_dump::DumpOutcome& outcome) {
  switch (outcome.result) {
    case process_dump::DumpResult::NotRunning:
      return L"not running";
    case process_dump::DumpResult::AccessDenied:
      return L"access denied";
    case process_dump::DumpResult::NoDbghelp:
      return L"the system has no dbghelp.dll that writes minidumps";
    case process_dump::DumpResult::TooWide:
      return L"a 64-bit process cannot be dumped from the 32-bit module; the 64-bit module can.";
    default:
      break;
  }
  if (outcome.error == ERROR_DISK_FULL || outcome.error == ERROR_HANDLE_DISK_FULL) {
    return L"the dump could not be written whole: the disk is full";
  }
  if (outcome.result == process_dump::DumpResult::Incomplete) {
    return L"the dump could not be written whole: the file does not hold all that the dump says it holds";
  }
  return L"the dump could not be written: " + SystemErrorText(outcome.error);
}

// A character that a file name cannot hold becomes "_".
std::wstring FileNamePart(std::wstring text) {
  for (wchar_t& c : text) {
    if (c < L' ' || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
  }
  return text;
}

// The size in kilobytes or megabytes (of 1024).
std::wstring SizeText(ULONGLONG bytes) {
  constexpr ULONGLONG KB = 1024, MB = 1024 * KB;
  if (bytes < MB) return std::to_wstring((bytes + KB / 2) / KB) + L" KB";
  // Tenths of a megabyte, rounded.
  ULONGLONG tenths = (bytes * 10 + MB / 2) / MB;
  return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L" MB";
}

// The same with the bytes.
std::wstring DumpSizeText(ULONGLONG bytes) {
  return SizeText(bytes) + L", " + std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes");
}

// The size of a file open for writing, as far as it is written; none where it cannot be read.
std::optional<ULONGLONG> FileSize(HANDLE file) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
  return (static_cast<ULONGLONG>(high) << 32) | low;
}

// A dump as the progress window follows it: whether its writer stops when
// told, and how much of the file it has written. The window may ask after
// the file is closed: the file is known only while the writer writes.
struct DumpInProgress {
  process_dump::DumpCancel cancel;
  std::mutex lock;
  HANDLE file = nullptr;

  void WritesInto(HANDLE into) {
    std::lock_guard<std::mutex> hold(lock);
    file = into;
  }
  // What the window says after Cancel while the writer writes and has not
  // asked whether to stop: that the dump goes on, and how far it is. Nothing
  // of its own (so "Stopping...") when the writer stops at its next
  // question, or before and after the writing.
  std::wstring StoppingText() {
    std::lock_guard<std::mutex> hold(lock);
    if (file == nullptr || cancel.writerAsks.load()) return std::wstring();
    return L"This dump cannot be stopped halfway: the system writes it whole, then it is thrown away.\n\n"
           L"Written so far: " + SizeText(FileSize(file).value_or(0)) + L".";
  }
};

// Asks for the folder first; the writing runs with the progress window, and
// a cancelled dump leaves no file.
TargetAnswer DumpChosenProcess(const process_actions::ProcessRecord& record, const QuoteCommand& command,
                               const CommandHost& host) {
  std::wstring folder;
  if (!command.paths.empty()) {
    folder = holders::FullPath(command.paths.front());
  } else {
    std::optional<std::wstring> chosen =
        host.askFolder(L"Write the minidump of " + record.imageName + L" in this folder:", DocumentsFolder());
    if (!chosen) return TargetAnswer{false, host.canRequest ? L"no folder chosen" : L"no folder given"};
    folder = holders::FullPath(*chosen);
  }
  DWORD attributes = GetFileAttributesW(LocalFilePath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return TargetAnswer{false, folder + L" is not a folder"};
  }
  // Named as the panel shows the process, its PID in hexadecimal.
  std::wstring target = PathInFolder(folder, FileNamePart(ListedName(record)) + L"-" + LocalTimeStamp() + L".dmp");
  std::wstring local = LocalFilePath(target);
  process_dump::DumpOutcome outcome{process_dump::DumpResult::Failed, 0};
  DWORD error = 0;
  ULONGLONG size = 0;
  int written = FsGetFileWriteError;
  std::wstring what = L"Writing the minidump of " + ListedName(record) +
                      (command.fullMemory ? L", with all of its memory," : L"") + L" into\n" + folder;
  bool finished = RunWithProgress(host.window, what, [&](CommandProgress& progress) {
    auto dump = std::make_shared<DumpInProgress>();
    dump->cancel.requested = &progress.CancelledFlag();
    progress.SayWhileStopping([dump] { return dump->StoppingText(); });
    written = WriteFileInPlace(
        local,
        [&](HANDLE file) {
          dump->WritesInto(file);
          outcome = process_dump::WriteProcessDump(process_actions::IdentityOf(record), command.fullMemory, file,
                                                   &dump->cancel);
          dump->WritesInto(nullptr);
          size = FileSize(file).value_or(0);
          // A writer that could not be stopped halfway has ended its dump: a cancel throws it away.
          return outcome.result == process_dump::DumpResult::Written && !progress.Cancelled();
        },
        false, error, [&] { return !progress.Cancelled(); });
  });
  // The message says what is on disk: a dump moved in is written, whenever Cancel came.
  if (written != FsGetFileOk && !finished) {
    return TargetAnswer{true, L"Cancelled the minidump of " + ListedName(record) + L": no file was written."};
  }
  if (written != FsGetFileOk) {
    if (outcome.result == process_dump::DumpResult::Written) {
      outcome = process_dump::DumpOutcome{process_dump::DumpResult::Failed, error};
    }
    return TargetAnswer{false, DumpFailure(outcome)};
  }
  host.writeLog(LogKind::Details, L"Wrote a dump of " + ListedName(record) + L" to " + target);
  return TargetAnswer{true, L"Wrote " + target + L" (" + DumpSizeText(size) + L")" +
                                (finished ? L"." : L"; the Cancel came too late to stop it.")};
}

}  // namespace

int RunDumpCommand(const QuoteCommand& command, const CommandHost& host) {
  TargetOutcome outcome(command);
  // A dump leaves the process running: the host may be dumped too.
  ChosenTargets targets = ChooseTargets(command, host, HostGuard::Allow, outcome);
  for (const ChosenTarget& each : targets.chosen) {
    outcome.Note(*each.target, DumpChosenProcess(*each.record, command, host));
  }
  return outcome.Tell(host);
}
