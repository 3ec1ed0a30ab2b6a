#pragma once

// Small files read and replaced whole, through the platform.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/status.h"

namespace quarnel {

// Replaces the file at `path` with `bytes` in one step: written beside it,
// flushed to the disk, renamed over it.
Status replace_file(Platform& platform, std::string_view path, std::string_view bytes);

// The text of a small file, or nothing when it is missing, cannot be read
// or is larger than `limit`.
std::optional<std::string> read_small_file(Platform& platform, std::string_view path, std::size_t limit);

}  // namespace quarnel
