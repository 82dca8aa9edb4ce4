// The listing exports (FsFindFirst, FsFindNext, FsFindClose and their
// Unicode forms) and a whole listing taken through them.
#pragma once

#include <string>
#include <vector>

// A whole listing taken now through the Unicode exports, as the host takes
// one, and published as the host's would be: the file names, in its order.
std::vector<std::wstring> ListFileNamesNow();
