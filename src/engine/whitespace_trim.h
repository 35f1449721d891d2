#pragma once

#include <string_view>

namespace engine {

// Trims Unicode White_Space from both ends of UTF-8 text. A byte that is not
// part of a valid UTF-8 sequence counts as no white space, so trimming stops
// at it on its side. White space inside the text stays.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace engine
