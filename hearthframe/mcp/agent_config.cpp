/*
 * Finds the agent's configuration file and opens it on the desktop, creating it with an empty
 * server list if needed. Each failing step returns at once, with a message that names the folder
 * or file concerned.
 */
#include "hearthframe/mcp/agent_config.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "core/atomic_file.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace hearthframe::mcp {

using sonivera::Error;
using sonivera::path_text;

namespace {

// Valid JSON with the key already in place, so the user only has to fill in an entry.
constexpr std::string_view kEmptyConfig = "{\n  \"mcpServers\": {}\n}\n";

}  // namespace

std::optional<std::filesystem::path> agent_config_path() {
  auto roaming = platform::roaming_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming / "Claude" / "claude_desktop_config.json";
}

sonivera::Status open_agent_config() {
  const auto path = agent_config_path();
  if (!path) return Error("Couldn't find your home folder.");

  struct stat info;
  if (::stat(path->c_str(), &info) != 0) {
    const std::filesystem::path folder = path->parent_path();
    std::error_code error;
    // An existing folder is no error here. The folder has to be there before the next step,
    // because the temporary file is named inside it.
    std::filesystem::create_directories(folder, error);
    if (error) return Error::os(error.value()).context("Couldn't make " + path_text(folder));
    auto written = sonivera::replace_file(*path, folder / sonivera::unique_temp_name(path->filename().string()), kEmptyConfig);
    if (!written) return std::move(written).error().context("Couldn't make " + path_text(*path));
  }

  auto started = platform::start_detached(platform::Command{"gio", {"open", path_text(*path)}});
  if (!started) return std::move(started).error().context("Couldn't open " + path_text(*path));
  return {};
}

}  // namespace hearthframe::mcp
