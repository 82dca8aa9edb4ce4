// What a back-end's termination asks before it ends a process: whether the
// image name under which the listing shows the process is the expected one.
#pragma once

#include <functional>
#include <string_view>

using ImageNameCheck = std::function<bool(std::string_view listedImageName)>;
