// The operating system and processor this build runs on, as the maker's
// site names them: the usage statistics report them, the update check picks
// its download by them.
#pragma once

#include <string_view>

namespace sonivera {

inline constexpr std::string_view kBuildOs = "linux";

#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kBuildArch = "x86";
#elif defined(__arm__)
inline constexpr std::string_view kBuildArch = "arm";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace sonivera
