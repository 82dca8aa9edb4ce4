// The process tree from (PID, parent PID, creation time) records: the order of
// the depth-first walk and the branch drawn before each name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "backend/process_layer/process_tree.h"

namespace {

struct Named {
  const wchar_t* name;
  tree::TreeRecord record;
};

// The tree's lines, in the walk's order: prefix and name.
std::vector<std::wstring> Lines(const std::vector<Named>& processes) {
  std::vector<tree::TreeRecord> records;
  for (const Named& process : processes) records.push_back(process.record);
  tree::ProcessTree built = tree::BuildProcessTree(records.data(), records.size());
  std::vector<std::wstring> lines(processes.size());
  for (size_t i = 0; i < processes.size(); ++i) {
    size_t position = built.places[i].position;
    EXPECT_LT(position, lines.size());
    if (position >= lines.size()) continue;
    EXPECT_TRUE(lines[position].empty()) << "position " << position << " given twice";
    lines[position] = tree::PrefixOf(built, i) + processes[i].name;
  }
  return lines;
}

struct Case {
  const char* what;
  std::vector<Named> processes;
  std::vector<std::wstring> expected;
};

}  // namespace

TEST(ProcessTree, WalksDepthFirstAndDrawsEachBranch) {
  const Case cases[] = {
      {"a parent, its two children and a grandchild; a later sibling keeps its ancestor's line",
       {{L"shell", {10, 0, 100}},
        {L"editor", {20, 10, 200}},
        {L"compiler", {30, 20, 300}},
        {L"viewer", {40, 10, 400}}},
       {L"shell", L"\u251C\u2500 editor", L"\u2502  \u2514\u2500 compiler", L"\u2514\u2500 viewer"}},
      {"the last child's children get three spaces for it",
       {{L"root", {4, 0, 1}}, {L"last", {8, 4, 2}}, {L"deep", {12, 8, 3}}, {L"deeper", {16, 12, 4}}},
       {L"root", L"\u2514\u2500 last", L"   \u2514\u2500 deep", L"      \u2514\u2500 deeper"}},
      {"siblings and roots follow their start, not the kernel's order",
       {{L"late root", {50, 0, 900}},
        {L"young", {60, 70, 800}},
        {L"parent", {70, 0, 100}},
        {L"old", {80, 70, 200}}},
       {L"parent", L"\u251C\u2500 old", L"\u2514\u2500 young", L"late root"}},
      {"a parent PID now held by a younger process adopts nothing",
       {{L"orphan", {100, 200, 500}}, {L"reused", {200, 0, 600}}, {L"its child", {300, 200, 700}}},
       {L"orphan", L"reused", L"\u2514\u2500 its child"}},
      {"a process that names itself, or a parent of the same start, is a root",
       {{L"idle", {0, 0, 0}}, {L"twin a", {8, 12, 50}}, {L"twin b", {12, 8, 50}}},
       {L"idle", L"twin a", L"twin b"}},
      {"equal starts are ordered by PID",
       {{L"p", {4, 0, 1}}, {L"c12", {12, 4, 9}}, {L"c8", {8, 4, 9}}},
       {L"p", L"\u251C\u2500 c8", L"\u2514\u2500 c12"}},
      {"a PID listed twice is the parent under its first record",
       {{L"first", {4, 0, 10}}, {L"second", {4, 0, 20}}, {L"child", {8, 4, 30}}},
       {L"first", L"\u2514\u2500 child", L"second"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.processes), c.expected) << c.what;
  }
  EXPECT_TRUE(tree::BuildProcessTree(nullptr, 0).places.empty());
}

TEST(ProcessTree, ALongChainIsWalkedWithoutRecursion) {
  constexpr DWORD Count = 200000;
  std::vector<tree::TreeRecord> chain;
  for (DWORD i = 0; i < Count; ++i) chain.push_back({4 * (Count - i), 4 * (Count - i) + 4, LONGLONG{i} + 1});
  tree::ProcessTree built = tree::BuildProcessTree(chain.data(), chain.size());
  ASSERT_EQ(built.places.size(), Count);
  EXPECT_EQ(built.places[0].position, 0u);
  EXPECT_EQ(built.places[Count - 1].position, Count - 1);
  EXPECT_EQ(built.places[Count - 1].depth, Count - 1);
  EXPECT_EQ(tree::PrefixOf(built, 2), L"   \u2514\u2500 ");
  EXPECT_EQ(tree::PrefixOf(built, Count - 1).size(), 3u * (Count - 1));
}
