// A copy that cannot be completed leaves the target with its own bytes and
// no new file beside it: the write is made to fail through the platform
// layer (a disk that fills up after some bytes, a replacement refused) and,
// where a small file system is mounted for the tests, on a really full disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/entry_points.h"
#include "host_interface/host_interface.h"
#include "listed_files/back_end_choice.h"
#include "support/plugin_under_test.h"

namespace {

// What the faked kernel32 lets through: this many bytes are written, then
// every write fails as on a full disk; the replacement may be refused.
struct FakeFileSystem {
  size_t bytesLeft = static_cast<size_t>(-1);
  bool replacementRefused = false;
  size_t bytesWritten = 0;
};
FakeFileSystem TheFake;

BOOL WINAPI FakeWriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
  DWORD allowed = static_cast<DWORD>(std::min<size_t>(length, TheFake.bytesLeft));
  DWORD done = 0;
  if (allowed > 0 && !::WriteFile(file, data, allowed, &done, overlapped)) return FALSE;
  TheFake.bytesLeft -= done;
  TheFake.bytesWritten += done;
  if (written != nullptr) *written = done;
  if (done < length && TheFake.bytesLeft == 0) {
    // Some bytes went through; the rest does not fit.
    if (done > 0) return TRUE;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FakeMoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
  if (TheFake.replacementRefused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ::MoveFileExW(existingName, newName, flags);
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    if (std::strcmp(name, "WriteFile") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeWriteFile));
    if (std::strcmp(name, "MoveFileExW") == 0) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeMoveFileExW));
    }
  }
  return ::GetProcAddress(module, name);
}

const std::string OldBytes = "the user's own 28 bytes here";

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// The names of the files in a folder that match a pattern.
std::vector<std::string> FilesIn(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// Copies this program's own process file through either interface.
int CopySelf(const std::string& local, bool unicode) {
  std::string remote = test_support::SelfRemoteName();
  if (!unicode) return FsGetFile(&remote[0], const_cast<char*>(local.c_str()), FsCopyFlagOverwrite, nullptr);
  std::wstring wideRemote(remote.begin(), remote.end());
  std::wstring wideLocal(local.begin(), local.end());
  return FsGetFileW(&wideRemote[0], &wideLocal[0], FsCopyFlagOverwrite, nullptr);
}

class FailedCopy : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    IsNtPlatform = true;
    TheFake = FakeFileSystem{};
    platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
    platform::ForgetBindings();
    folder_ = test_support::TestFolder() + "copy_target\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    target_ = folder_ + (GetParam() ? "unicode.txt" : "ansi.txt");
    WriteBytes(target_, OldBytes);
  }
  void TearDown() override {
    platform::UseRealSystemLoader();
    DeleteFileA(target_.c_str());
  }
  std::string folder_;
  std::string target_;
};

}  // namespace

TEST_P(FailedCopy, AWriteThatFailsAfterSomeBytesLeavesTheTargetAsItWas) {
  for (size_t allowed : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}, size_t{3000}}) {
    SCOPED_TRACE("bytes that fit: " + std::to_string(allowed));
    TheFake = FakeFileSystem{};
    TheFake.bytesLeft = allowed;
    EXPECT_EQ(CopySelf(target_, GetParam()), FsGetFileWriteError);
    EXPECT_EQ(TheFake.bytesWritten, allowed) << "the write did not reach the full disk";
    EXPECT_EQ(test_support::ReadWholeFile(target_), OldBytes);
    EXPECT_EQ(FilesIn(folder_, "*.tmp"), std::vector<std::string>()) << "the new file was left behind";
  }
  // With room for all of it the same copy replaces the target.
  TheFake = FakeFileSystem{};
  EXPECT_EQ(CopySelf(target_, GetParam()), FsGetFileOk);
  std::string report = test_support::ReadWholeFile(target_);
  EXPECT_NE(report.find("Module --------------------------| "), std::string::npos) << report.substr(0, 80);
  EXPECT_EQ(report.size(), TheFake.bytesWritten);
  EXPECT_EQ(FilesIn(folder_, "*.tmp"), std::vector<std::string>());
}

TEST_P(FailedCopy, AReplacementThatIsRefusedLeavesTheTargetAndNoNewFile) {
  TheFake.replacementRefused = true;
  EXPECT_EQ(CopySelf(target_, GetParam()), FsGetFileWriteError);
  EXPECT_GT(TheFake.bytesWritten, 1000u) << "the whole report was written first";
  EXPECT_EQ(test_support::ReadWholeFile(target_), OldBytes);
  EXPECT_EQ(FilesIn(folder_, "*.tmp"), std::vector<std::string>());
}

// A file system of 64 KiB that the test run mounted (see small-file-system.sh).
TEST_P(FailedCopy, OnARealFullDiskTheTargetKeepsItsBytes) {
  platform::UseRealSystemLoader();
  std::string small = test_support::TestFolder() + "small_fs\\";
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(small.c_str(), &available, &total, &free) || total.QuadPart > 1024 * 1024) {
    GTEST_SKIP() << "no small file system is mounted at " << small;
  }
  // The report's size, from a copy to an ordinary folder.
  EXPECT_EQ(CopySelf(target_, GetParam()), FsGetFileOk);
  size_t reportSize = test_support::ReadWholeFile(target_).size();
  ASSERT_GT(reportSize, 0u);

  std::string target = small + (GetParam() ? "unicode.txt" : "ansi.txt");
  std::string filler = small + "filler";
  WriteBytes(target, OldBytes);
  // Fill the disk, then give back whole pages that hold part of the report, not all of it.
  HANDLE file = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string page(4096, 'f');
  DWORD written = 0;
  LONGLONG filled = 0;
  while (::WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) && written > 0) {
    filled += written;
  }
  LARGE_INTEGER end;
  end.QuadPart = std::max<LONGLONG>(0, filled - static_cast<LONGLONG>((reportSize - 1) / 4096 * 4096));
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);

  EXPECT_EQ(CopySelf(target, GetParam()), FsGetFileWriteError);
  EXPECT_EQ(test_support::ReadWholeFile(target), OldBytes);
  EXPECT_EQ(FilesIn(small, "*.tmp"), std::vector<std::string>());
  DeleteFileA(filler.c_str());
  DeleteFileA(target.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, FailedCopy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unicode" : "Ansi";
                         });
