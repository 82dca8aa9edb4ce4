// A host window whose thread no longer answers must not hang a listing that
// writes the memory lines into it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/handles.h"
#include "support/plugin_under_test.h"

namespace {
DWORD WINAPI ListOnce(LPVOID parameter) {
  auto exports = static_cast<const test_support::PluginExports*>(parameter);
  return static_cast<DWORD>(test_support::ListAll(*exports).size());
}
}  // namespace

TEST(HungHostWindow, ListingEndsAlthoughTheLabelsDoNotAnswer) {
  std::string eventName = "ravlet-hung-host-" + std::to_string(GetCurrentProcessId());
  platform::KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(ready);
  test_support::ChildProcess host("hung_host.exe", eventName);
  ASSERT_TRUE(host.Started());
  ASSERT_EQ(WaitForSingleObject(ready.Get(), 20000), WAIT_OBJECT_0);

  // Loaded now, the module finds the hung window's labels.
  const test_support::PluginExports& plugin = test_support::Plugin();
  ASSERT_NE(plugin.module, nullptr);
  platform::KernelHandle listing(
      CreateThread(nullptr, 0, ListOnce, const_cast<test_support::PluginExports*>(&plugin), 0, nullptr));
  ASSERT_TRUE(listing);
  ASSERT_EQ(WaitForSingleObject(listing.Get(), 30000), WAIT_OBJECT_0) << "the listing hangs";
  DWORD listed = 0;
  GetExitCodeThread(listing.Get(), &listed);
  EXPECT_GT(listed, 0u);
}
