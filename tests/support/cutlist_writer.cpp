// The program of support/cutlist_writer.h.
#include "support/cutlist_writer.h"

#include <cstdio>
#include <cstdlib>

#include "core/cutlist.h"
#include "core/cutlist_lock.h"

namespace {

using namespace sonivera;

Status edit_once(const std::filesystem::path& folder, const std::string& name) {
  auto lock = lock_cutlist(folder);
  if (!lock) return std::move(lock).error();
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) return std::move(cutlist).error();
  testing::count_edit(cutlist->entry(name));
  return cutlist->save(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cutlist_writer FOLDER NAME COUNT\n");
    return 2;
  }
  const long count = std::atol(argv[3]);
  for (long i = 0; i < count; ++i) {
    if (auto st = edit_once(argv[1], argv[2]); !st) {
      std::fprintf(stderr, "cutlist_writer: %s\n", st.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
