// Where a read of the system's whole handle table may bring the system down
// (Wine's server runs off the table of a process that has no handle yet, as
// every program has while it starts), the handle search never reads it: it
// walks each process's slots. Where the system reads it safely, one read
// serves. Both find a child's open file, and which is used is decided by the
// system the module sees, fed through the loader.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/handle_candidates.h"
#include "platform/entry_points.h"
#include "platform/module_state.h"
#include "support/holder_child.h"

namespace {

bool ShowsItselfAsWine = true;
std::set<ULONG> ClassesAsked;
platform::ZwQuerySystemInformationProc RealQuery = nullptr;

LONG WINAPI RecordingQuery(ULONG informationClass, PVOID buffer, ULONG length, PULONG returned) {
  ClassesAsked.insert(informationClass);
  return RealQuery(informationClass, buffer, length, returned);
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    if (std::strcmp(name, "wine_get_version") == 0 && !ShowsItselfAsWine) return nullptr;
    if (std::strcmp(name, "ZwQuerySystemInformation") == 0) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RecordingQuery));
    }
  }
  return ::GetProcAddress(module, name);
}


class HandleCandidates : public ::testing::Test {
 protected:
  void SetUp() override {
    IsNtPlatform = (GetVersion() & 0x80000000u) == 0;
    RealQuery = reinterpret_cast<platform::ZwQuerySystemInformationProc>(
        reinterpret_cast<void*>(::GetProcAddress(GetModuleHandleA("ntdll.dll"), "ZwQuerySystemInformation")));
    platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
    platform::ForgetBindings();
  }
  void TearDown() override { platform::UseRealSystemLoader(); }
};

}  // namespace

TEST_F(HandleCandidates, AChildsOpenFileIsFoundByEachProcesssSlotsOnWineAndByTheWholeTableElsewhere) {
  if (!IsNtPlatform) GTEST_SKIP() << "no handles to look at outside the NT family";
  std::wstring file = test_support::Widen(test_support::NewTemporaryFolder("candidates")) + L"held.txt";
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  test_support::Holder holder(L"file", file);
  ASSERT_TRUE(holder.ready);
  holders::PathForms forms;
  struct SystemCase {
    bool wine;
    bool wholeTableRead;
  };
  const SystemCase systems[] = {{true, false}, {false, true}};
  for (const SystemCase& system : systems) {
    SCOPED_TRACE(system.wine ? "a system whose whole table may crash it" : "a system that reads it safely");
    ShowsItselfAsWine = system.wine;
    ClassesAsked.clear();
    holders::HandleCandidates candidates = holders::FileHandleCandidates({holder.Pid()});
    ASSERT_TRUE(candidates.read);
    EXPECT_EQ(candidates.ofFileType, !system.wine);
    for (const holders::HandleCandidate& candidate : candidates.handles) ASSERT_EQ(candidate.pid, holder.Pid());
    holders::Search search = holders::FindHolders({holders::HeldPath{forms.NormalOfGivenPath(file), false}}, false,
                                                  {holder.Pid()}, forms);
    EXPECT_EQ(ClassesAsked.count(64) + ClassesAsked.count(16) != 0, system.wholeTableRead);
    ASSERT_EQ(search.holds.size(), 1u);
    EXPECT_EQ(search.holds[0].pid, holder.Pid());
    EXPECT_EQ(search.holds[0].kind, holders::HoldKind::Handle);
    EXPECT_GE(search.handlesLookedAt, 1u);
    EXPECT_EQ(search.unaskedHandles, 0u);
  }
}
