// The program of support/cutlist_writer.h.
#include "support/cutlist_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cutlist_edit.h"
#include "core/cutlist.h"
#include "core/cutlist_lock.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace {

using namespace sonivera;

// The lock is taken before the load and its holder lives until the return, so load, edit and save
// form one turn among writers that take the same lock. Loading first could save over a count
// written in between.
Status edit_once(const std::filesystem::path& folder, const std::string& name) {
  auto lock = lock_cutlist(folder);
  if (!lock) return std::move(lock).error();
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) return std::move(cutlist).error();
  testing::count_edit(cutlist->entry(name));
  return cutlist->save(folder);
}

Status edit_as_agent(const std::filesystem::path& folder, const std::string& name, long count) {
  for (long i = 0; i < count; ++i) {
    // Each pass locks and loads afresh, so another writer can get in between two edits; the first
    // failure ends the run, with earlier edits already saved.
    if (auto st = edit_once(folder, name); !st) return st;
  }
  return {};
}

Status edit_as_window(const std::filesystem::path& folder, const std::string& name, long count) {
  // Declared before the App, so it is destroyed after it.
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  if (auto opened = testing::open_for_test(app, folder, {name}); !opened) return opened;
  for (long i = 0; i < count; ++i) {
    edit_current_recording(app, testing::count_edit);
    save_cutlist(app);
    // A failed save is seen here through the App's error, which ends the loop.
    if (auto error = app.error.peek()) return Error(*error);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const bool window = argc == 5 && std::strcmp(argv[1], "--window") == 0;
  if (argc != 4 && !window) {
    std::fprintf(stderr, "usage: cutlist_writer [--window] FOLDER NAME COUNT\n");
    return 2;
  }
  // Both forms now read alike: args[0] is the folder, args[1] the name, args[2] the count.
  char** args = argv + (window ? 2 : 1);
  const long count = std::atol(args[2]);
  const Status done = window ? edit_as_window(args[0], args[1], count) : edit_as_agent(args[0], args[1], count);
  if (!done) {
    std::fprintf(stderr, "cutlist_writer: %s\n", done.error().text().c_str());
    return 1;
  }
  return 0;
}
