#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Searches the PATH value `pathValue` (null or empty: nothing is found) for an
// executable called `name`, which holds no "/". Empty entries stand for the
// current directory. Directories and files that fail the execute-permission
// check are passed over. The first qualifying file decides: reached through an
// absolute entry it is returned; reached through a relative entry the search
// fails, because such a hit is refused rather than run.
std::optional<std::string> searchPath(std::string_view name, const char* pathValue);

}  // namespace engine
