// The surroundings of the library views in tests: a library of the test's
// own (library_env.h), a roaming folder for hand-off files, a recording fake
// xdg-open first on PATH, a folder of installed applications where a test
// can put a fake sibling program, no session bus (so "Show" falls back to
// xdg-open), and a root that mounts a view on use_library as the program's
// root does (the list, or another view of the same props), recording what
// it was asked to open in this application.
//
//   struct MyTest : LibraryViewFixture {};
//   TEST_F(MyTest, ...) { desk_.add(titled("Take")); mount(); EXPECT_EQ(titles(), ...); }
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
#include "ui/test_host.h"

namespace sonivera::testing {

struct LibraryRootProps {
  std::vector<std::string>* opened = nullptr;  // the texts given to on_open
  ui::Node (*view)(const hearthframe::LibraryProps&) = hearthframe::LibraryView;
  bool operator==(const LibraryRootProps&) const = default;
};

inline ui::Node library_view_root(const LibraryRootProps& p) {
  auto items = hearthframe::use_library();
  return ui::component(p.view,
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

// The list view (or another view) on the desk's library in a TestHost, and
// what tests read of it.
class LibraryViewFixture : public ::testing::Test {
 protected:
  void mount(ui::Node (*view)(const hearthframe::LibraryProps&) = hearthframe::LibraryView) {
    host_.mount(ui::component(library_view_root, LibraryRootProps{&desk_.opened, view}));
  }

  // The rows' titles, in order.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (uint32_t n : host_.find_all(".hearth-lib-row .hearth-lib-name")) out.push_back(host_.text(n));
    return out;
  }
  // The error line's text; empty when it is not shown.
  std::string error_line() const {
    const uint32_t line = host_.find("p.hearth-lib-error");
    return line ? host_.text(line) : "";
  }
  // The first button with the label; 0 when there is none.
  uint32_t button(const std::string& label) const {
    for (uint32_t n : host_.find_all("button"))
      if (host_.text(n) == label) return n;
    return 0;
  }
  // An item of the app "test" with the title as id and title.
  static library::Item titled(const std::string& title, library::ItemKind kind = library::ItemKind::Video,
                              library::ItemStatus status = library::ItemStatus::Ready,
                              std::string date = "2026-11-01") {
    library::Item item = test_item(title, kind, status, std::move(date));
    item.title = title;
    return item;
  }

  LibraryDesk desk_;
  ui::TestHost host_;
};

}  // namespace sonivera::testing
