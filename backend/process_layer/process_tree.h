// The process tree of one listing: each process's place in a depth-first walk
// and the prefix that draws its branch in front of its name.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tree {

// What the kernel's record says of a process's ancestry.
struct TreeRecord {
  DWORD pid;
  DWORD parentPid;
  LONGLONG createTime;  // a UTC FILETIME
};

constexpr uint32_t NoParent = UINT32_MAX;

struct TreePlace {
  uint32_t position;  // 0, 1, 2, ... in the depth-first walk
  uint32_t depth;     // 0 for a root
  uint32_t parent;    // the parent's index among the records, or NoParent
  bool isLastSibling;
};

// The places only; a prefix is drawn when asked for, so that a deep tree
// costs memory in proportion to its processes, not to their depths.
struct ProcessTree {
  std::vector<TreePlace> places;  // in the order of the records
};

// The tree rule, for the listing's tree and for every action on a process's
// descendants or ancestors: a process's parent is the process whose PID its
// record names and which started before it; any other process (its parent
// ended and the PID may have passed to a younger process) is a root. Each
// record's parent: its index among the records, or NoParent.
std::vector<uint32_t> ParentIndices(const TreeRecord* records, size_t count);

// The tree by that rule. Roots and siblings follow
// their creation times (then their PIDs); children come right under their
// parent. The prefix has one 3-character unit per ancestor below the root,
// "│  " where that ancestor has a later sibling and three spaces where not,
// then "├─ ", or "└─ " for a last sibling; a root has none.
ProcessTree BuildProcessTree(const TreeRecord* records, size_t count);

// The prefix of the record at index: 3 characters per level below the root.
std::wstring PrefixOf(const ProcessTree& tree, size_t index);

}  // namespace tree
