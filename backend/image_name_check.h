// What a back-end's termination asks before it ends a process: whether the
// image name under which the listing shows the process is the expected one.
// The name is UTF-16, as the kernel holds it, so that the Unicode interface
// compares exact names; the ANSI interface converts it as its listing does.
#pragma once

#include <functional>
#include <string_view>

using ImageNameCheck = std::function<bool(std::wstring_view listedImageName)>;
