/*
 * Checks which folder web_data_folder picks from XDG_DATA_HOME and HOME; each case sets both
 * variables through guards that put the old values back when the case ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/web_window.h"

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied at once, because the setenv or unsetenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the guard; the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WebDataFolder, FollowsTheDataHomeThenTheHomeFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/data/user", "/home/u", "/data/user/Verbolan"},
      {nullptr, "/home/u", "/home/u/.local/share/Verbolan"},
      {"relative/path", "/home/u", "/home/u/.local/share/Verbolan"},  // only absolute data homes count
      {"", "/home/u", "/home/u/.local/share/Verbolan"},
      {nullptr, nullptr, "Verbolan"},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(platform::web_data_folder(), std::filesystem::path(c.want)) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
