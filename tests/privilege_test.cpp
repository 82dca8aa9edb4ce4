// The debug privilege of this process's token around the module's work: the
// bracket itself, a report copied through the exports and a termination.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::Plugin;

namespace {

// Missing has two sources in DebugPrivilegeState: a token without the privilege and a token that
// could not be read.
enum class PrivilegeState { Missing, Disabled, Enabled };

const char* Describe(PrivilegeState state) {
  switch (state) {
    case PrivilegeState::Missing: return "missing";
    case PrivilegeState::Disabled: return "disabled";
    case PrivilegeState::Enabled: return "enabled";
  }
  return "?";
}

LUID DebugLuid() {
  LUID luid{};
  // A token lists its privileges by LUID, not by name, so the system is asked for the one that
  // belongs to this name.
  LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid);
  return luid;
}

// The state of SeDebugPrivilege in this process's token, read from the system.
PrivilegeState DebugPrivilegeState() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return PrivilegeState::Missing;
  DWORD length = 0;
  // This first call has no buffer and is expected to fail; it only reports the length needed. The
  // second call fills the buffer, and a length of 0 skips it.
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &length);
  std::vector<BYTE> buffer(length);
  PrivilegeState state = PrivilegeState::Missing;
  if (length != 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), length, &length)) {
    auto privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    LUID luid = DebugLuid();
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
      // LUID is a plain structure without a comparison operator, so both halves are compared.
      if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart) {
        // Only the one bit is tested, as other attribute bits may be set beside it.
        state = (entry.Attributes & SE_PRIVILEGE_ENABLED) ? PrivilegeState::Enabled
                                                          : PrivilegeState::Disabled;
      }
    }
  }
  CloseHandle(token);
  return state;
}

// Sets the privilege as the host may have set it for itself.
void SetDebugPrivilege(bool enabled) {
  HANDLE token = nullptr;
  // A failed ASSERT leaves only this helper, not the test. SetUp notices anyway, because it reads
  // the state back and compares it.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES record{};
  record.PrivilegeCount = 1;
  record.Privileges[0].Luid = DebugLuid();
  // Attributes of 0 disable the privilege but keep it in the token, so a later call can enable it
  // again.
  record.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &record, sizeof(record), nullptr, nullptr));
  // AdjustTokenPrivileges returns TRUE even when it could not assign the privilege; only the last
  // error tells, so it is read before another system call can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(token);
}

// Each case starts from the host's own choice: the privilege enabled or not.
class DebugPrivilege : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Checked first, since a privilege the token lacks cannot be enabled. A fatal failure here
    // makes the framework skip the test body.
    ASSERT_NE(DebugPrivilegeState(), PrivilegeState::Missing) << "the account lacks the privilege";
    SetDebugPrivilege(GetParam());
    before_ = DebugPrivilegeState();
    ASSERT_EQ(before_, GetParam() ? PrivilegeState::Enabled : PrivilegeState::Disabled);
  }
  // Both cases end with the privilege disabled, so the enabled one leaves nothing behind for tests
  // that follow.
  void TearDown() override { SetDebugPrivilege(false); }
  void ExpectUnchanged(const char* after) {
    EXPECT_EQ(DebugPrivilegeState(), before_)
        << "after " << after << " the privilege is " << Describe(DebugPrivilegeState())
        << ", it was " << Describe(before_);
  }
  PrivilegeState before_ = PrivilegeState::Missing;
};

TEST_P(DebugPrivilege, NestedBracketsEnableOnceAndRestoreAtTheOutermostRelease) {
  // The depth goes 1, 2, 1, 0 through the four calls, and the host's state may come back only at
  // 0.
  nt::AcquireDebugPrivilege();
  EXPECT_EQ(DebugPrivilegeState(), PrivilegeState::Enabled);
  nt::AcquireDebugPrivilege();
  EXPECT_EQ(DebugPrivilegeState(), PrivilegeState::Enabled);
  nt::ReleaseDebugPrivilege();
  EXPECT_EQ(DebugPrivilegeState(), PrivilegeState::Enabled) << "an inner release only counts";
  nt::ReleaseDebugPrivilege();
  ExpectUnchanged("the outermost release");
  // The next outermost bracket opens a token again.
  {
    nt::DebugPrivilegeScope scope;
    EXPECT_EQ(DebugPrivilegeState(), PrivilegeState::Enabled);
  }
  ExpectUnchanged("a second bracket");
}

TEST_P(DebugPrivilege, AScopeLeftByAnExceptionReleasesItsBracket) {
  try {
    nt::DebugPrivilegeScope outer;
    nt::DebugPrivilegeScope inner;
    // Unwinding destroys inner and then outer before the handler is entered, so the depth goes
    // from 2 to 0 without an explicit release.
    throw std::runtime_error("left early");
  } catch (const std::runtime_error&) {
  }
  ExpectUnchanged("an exception");
  // The depth is back at 0: a new bracket enables and restores again.
  {
    nt::DebugPrivilegeScope scope;
    EXPECT_EQ(DebugPrivilegeState(), PrivilegeState::Enabled);
  }
  ExpectUnchanged("the bracket after the exception");
}

TEST_P(DebugPrivilege, CopyingAProcessFileLeavesTheHostsState) {
  ASSERT_NE(Plugin().module, nullptr);
  std::string remote = test_support::SelfRemoteName();
  std::string local = test_support::TemporaryFile("prv");
  // The copy must succeed, or the check below would say nothing about the path that writes a
  // report.
  EXPECT_EQ(Plugin().FsGetFile(&remote[0], &local[0], 1, nullptr), 0);
  DeleteFileA(local.c_str());
  ExpectUnchanged("a report");
}

TEST_P(DebugPrivilege, TerminatingAProcessLeavesTheHostsState) {
  ASSERT_NE(Plugin().module, nullptr);
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  // The PID is right but the name is not, so the request is refused and the child lives on. The
  // privilege must be back after this early way out too.
  std::string other = "\\other.exe" + test_support::PidEnding(child.Pid());
  EXPECT_EQ(Plugin().FsDeleteFile(&other[0]), FALSE);
  EXPECT_FALSE(child.HasEnded());
  ExpectUnchanged("a termination refused for the name");
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(child.Pid());
  // Success is -1 here, not TRUE, so the exact value is compared.
  EXPECT_EQ(Plugin().FsDeleteFile(&remote[0]), -1);
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  ExpectUnchanged("a termination");
  std::string missing = "\\gone.exe.FFFFFFF0";
  EXPECT_EQ(Plugin().FsDeleteFile(&missing[0]), FALSE);
  ExpectUnchanged("a termination that failed");
}

// Each test runs from both states: starting enabled catches a release that simply disables,
// starting disabled catches one that leaves the privilege on.
INSTANTIATE_TEST_SUITE_P(HostState, DebugPrivilege, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("EnabledByTheHost")
                                             : std::string("DisabledByTheHost");
                         });

}  // namespace
