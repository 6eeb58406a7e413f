// The surroundings of the library views in tests: a library of the test's
// own (library_env.h), a roaming folder for hand-off files, a recording fake
// xdg-open first on PATH, a folder of installed applications where a test
// can put a fake sibling program, no session bus (so "Show" falls back to
// xdg-open), and a root that mounts a view on use_library as the program's
// root does, recording what it was asked to open in this application.
//
//   LibraryDesk desk;
//   ui::TestHost host;
//   host.mount(ui::component(library_view_root, LibraryRootProps{&desk.opened}));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "hearthframe/open/open.h"
#include "hearthframe/ui/library/library_hook.h"
#include "hearthframe/ui/library/library_view.h"
#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/library_env.h"
#include "support/temp_dir.h"
#include "ui/node.h"

namespace sonivera::testing {

struct LibraryRootProps {
  std::vector<std::string>* opened = nullptr;  // the texts given to on_open
  bool operator==(const LibraryRootProps&) const = default;
};

inline ui::Node library_view_root(const LibraryRootProps& p) {
  auto items = hearthframe::use_library();
  return ui::component(hearthframe::LibraryView,
                       hearthframe::LibraryProps{"sonivera", items, [opened = p.opened](std::string text) {
                                                   opened->push_back(std::move(text));
                                                 }});
}

class LibraryDesk {
 public:
  LibraryDesk() {
    fakes.add("xdg-open");
    hearthframe::set_system_apps_folder(dir_ / "opt");
  }
  ~LibraryDesk() { hearthframe::set_system_apps_folder("/opt"); }
  LibraryDesk(const LibraryDesk&) = delete;
  LibraryDesk& operator=(const LibraryDesk&) = delete;

  std::filesystem::path folder() const { return env.folder(); }
  // A folder for the media files the items name.
  std::filesystem::path media() const { return dir_ / "media"; }
  std::filesystem::path xdg_open() const { return fakes.bin() / "xdg-open"; }
  // Where the fake of a sibling application goes: add it with fakes.add_at.
  std::filesystem::path sibling(const std::string& folder, const std::string& id) const {
    return dir_ / "opt" / folder / id;
  }
  std::filesystem::path handoff_folder() const { return dir_ / "config/quillfen/handoff"; }

  // Writes the item into the library; a failure of the test when it cannot.
  void add(const library::Item& item) const {
    auto written = library::write_item(folder(), item);
    if (!written) ADD_FAILURE() << item.id << ": " << written.error().text();
  }
  // An empty file in media(); its path.
  std::filesystem::path media_file(const std::string& name) const {
    std::filesystem::create_directories(media());
    write_text(media() / name, "");
    return media() / name;
  }

  LibraryEnv env;
  FakePrograms fakes;
  std::vector<std::string> opened;

 private:
  TempDir dir_;
  EnvVar roaming_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  EnvVar data_{"XDG_DATA_HOME", (dir_ / "data").c_str()};
  EnvVar no_bus_{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str()};
  EnvVar tz_{"TZ", "UTC"};
};

}  // namespace sonivera::testing
