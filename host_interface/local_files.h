// Local files the module writes (a copied report, a saved listing, a dump):
// each is written into a new file beside its target and takes the target's
// place only when it is whole, so that a failure leaves nothing behind.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

// The local name as the file system takes it: a path beyond MAX_PATH gets
// the extended-length prefix, after its relative parts are resolved.
// Extended-length and device paths (\\?\ and \\.\) are taken as they are.
std::wstring LocalFilePath(std::wstring path);

bool FileExists(const std::wstring& path);

// Writes every byte, in pieces the system takes.
bool WriteAll(HANDLE file, std::string_view bytes);

// Writes a new file beside the target through write (which gets the open
// file, readable too, and answers whether it wrote all), then moves it into the target's
// place once it is closed. Without replace an existing target is never
// replaced. A write that mayPlace (where given) stops once the file is
// written leaves no file either. FsGetFileOk, FsGetFileExists (the target is
// there and replace was not given), FsGetFileUserAbort or
// FsGetFileWriteError; on failure the new file is removed and error holds
// the system's reason.
int WriteFileInPlace(const std::wstring& target, const std::function<bool(HANDLE file)>& write, bool replace,
                     DWORD& error, const std::function<bool()>& mayPlace = nullptr);

// The same with the leading bytes and the report as the file's content.
int WriteReportFile(const std::wstring& target, std::string_view leadingBytes, std::string_view report,
                    bool replace, const std::function<bool()>& mayPlace = nullptr);

// The user's Documents folder, where the module's own files go by default;
// the profile folder where the system cannot tell, else empty.
std::wstring DocumentsFolder();

// The local time now as YYYYMMDD-HHMMSS, for the names of the files the module writes.
std::wstring LocalTimeStamp();

// A folder and a file name in it.
std::wstring PathInFolder(const std::wstring& folder, const std::wstring& name);

// The system's text for an error code, on one line and without its full stop
// ("There is not enough space on the disk").
std::wstring SystemErrorText(DWORD error);
