// Points the analysis caches at a folder of the test (XDG_CACHE_HOME, and
// HOME when asked) and restores the environment afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonivera::testing {

class CacheEnv {
 public:
  explicit CacheEnv(const std::filesystem::path& xdg_cache_home) { set("XDG_CACHE_HOME", xdg_cache_home.string()); }
  // Sets or, for none, unsets both variables.
  CacheEnv(std::optional<std::filesystem::path> xdg_cache_home, std::optional<std::filesystem::path> home) {
    set("XDG_CACHE_HOME", xdg_cache_home ? std::optional(xdg_cache_home->string()) : std::nullopt);
    set("HOME", home ? std::optional(home->string()) : std::nullopt);
  }
  ~CacheEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->name, it->value);
  }
  CacheEnv(const CacheEnv&) = delete;
  CacheEnv& operator=(const CacheEnv&) = delete;

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }

  std::vector<Saved> saved_;
};

}  // namespace sonivera::testing
