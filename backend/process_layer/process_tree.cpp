// The tree rule (a parent named by the record and started before its child)
// and the depth-first places and branch prefixes built from it.
#include "backend/process_layer/process_tree.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tree {
namespace {

constexpr wchar_t ContinuingBranch[] = L"\u2502  ";
constexpr wchar_t NoBranch[] = L"   ";
constexpr wchar_t MiddleChild[] = L"\u251C\u2500 ";
constexpr wchar_t LastChild[] = L"\u2514\u2500 ";
constexpr size_t UnitLength = 3;

}  // namespace

std::vector<uint32_t> ParentIndices(const TreeRecord* records, size_t count) {
  // A PID that the kernel lists twice names its first record.
  std::unordered_map<DWORD, uint32_t> indexOfPid;
  indexOfPid.reserve(count * 2);
  for (size_t index = 0; index < count; ++index) indexOfPid.emplace(records[index].pid, static_cast<uint32_t>(index));

  std::vector<uint32_t> parentOf(count, NoParent);
  for (size_t index = 0; index < count; ++index) {
    auto parent = indexOfPid.find(records[index].parentPid);
    if (parent == indexOfPid.end() || parent->second == index) continue;
    // Started strictly before: a process cannot be its own ancestor, so
    // every walk up or down the tree ends.
    if (records[parent->second].createTime < records[index].createTime) parentOf[index] = parent->second;
  }
  return parentOf;
}

ProcessTree BuildProcessTree(const TreeRecord* records, size_t count) {
  ProcessTree result;
  result.places.assign(count, TreePlace{});
  if (count == 0) return result;
  std::vector<uint32_t> parentOf = ParentIndices(records, count);

  // Children of each process, and the roots, in the order of their start.
  std::vector<uint32_t> order(count);
  for (size_t index = 0; index < count; ++index) order[index] = static_cast<uint32_t>(index);
  std::sort(order.begin(), order.end(), [records](uint32_t a, uint32_t b) {
    if (records[a].createTime != records[b].createTime) return records[a].createTime < records[b].createTime;
    if (records[a].pid != records[b].pid) return records[a].pid < records[b].pid;
    return a < b;
  });
  // Children lists laid out one after another: firstChild[i] .. firstChild[i + 1].
  std::vector<uint32_t> childCount(count + 1, 0);
  for (size_t index = 0; index < count; ++index) {
    if (parentOf[index] != NoParent) ++childCount[parentOf[index]];
  }
  std::vector<uint32_t> firstChild(count + 1, 0);
  for (size_t index = 0; index < count; ++index) firstChild[index + 1] = firstChild[index] + childCount[index];
  std::vector<uint32_t> children(firstChild[count]);
  std::vector<uint32_t> filled(firstChild.begin(), firstChild.end() - 1);
  std::vector<uint32_t> roots;
  for (uint32_t index : order) {
    if (parentOf[index] == NoParent) {
      roots.push_back(index);
    } else {
      children[filled[parentOf[index]]++] = index;
    }
  }

  // Depth-first with a stack of its own, so that a long chain cannot
  // exhaust the thread's stack. Each entry is a range of siblings still to visit.
  struct Level {
    const uint32_t* next;
    const uint32_t* end;
  };
  std::vector<Level> stack;
  uint32_t position = 0;
  stack.push_back(Level{roots.data(), roots.data() + roots.size()});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.end) {
      stack.pop_back();
      continue;
    }
    uint32_t index = *level.next++;
    TreePlace& place = result.places[index];
    place.position = position++;
    place.depth = static_cast<uint32_t>(stack.size() - 1);
    place.parent = parentOf[index];
    place.isLastSibling = level.next == level.end;
    const uint32_t* first = children.data() + firstChild[index];
    const uint32_t* end = children.data() + firstChild[index + 1];
    if (first != end) stack.push_back(Level{first, end});
  }
  return result;
}


std::wstring PrefixOf(const ProcessTree& tree, size_t index) {
  if (index >= tree.places.size()) return std::wstring();
  const TreePlace& place = tree.places[index];
  if (place.depth == 0) return std::wstring();
  std::wstring prefix(static_cast<size_t>(place.depth) * UnitLength, L' ');
  // From the process up to the level below the root, right to left.
  size_t unit = place.depth - 1;
  std::copy_n(place.isLastSibling ? LastChild : MiddleChild, UnitLength, prefix.begin() + unit * UnitLength);
  for (uint32_t ancestor = place.parent; unit > 0; ancestor = tree.places[ancestor].parent) {
    --unit;
    const TreePlace& above = tree.places[ancestor];
    std::copy_n(above.isLastSibling ? NoBranch : ContinuingBranch, UnitLength, prefix.begin() + unit * UnitLength);
  }
  return prefix;
}

}  // namespace tree
