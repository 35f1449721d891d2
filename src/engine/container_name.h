#pragma once

namespace engine {

// The one container the tool manages: started under this name, listed,
// probed, copied from and asked for its log under it.
inline constexpr const char* containerName = "quorvel-insights";

}  // namespace engine
