// Runs one library step over a folder of item files, for timing against the
// standard tools from bench/library_bench.sh:
//   library_bench make FOLDER COUNT    writes COUNT generated items of realistic size
//   library_bench list FOLDER          lists and parses every item
//   library_bench search FOLDER QUERY  the same, then the search test on every item
//   library_bench signature FOLDER     the change signature of the folder
//   library_bench poll FOLDER          the signature's own time, mean of 100 runs
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hearthframe/library/item_file.h"

namespace {

using namespace hearthframe::library;

const char* const kWords[] = {"rain", "city", "night", "forest", "drive", "studio", "live", "take",
                              "harbour", "winter", "echo", "river", "market", "train", "voices", "summer"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Items like those the applications publish: a recording with its exports,
// a few tags, a link or two, a paragraph of notes.
Item generated(size_t n) {
  const std::string w1 = kWords[n % kWordCount], w2 = kWords[(n / kWordCount) % kWordCount];
  const std::string folder = "/home/user/Music/Sessions/" + w1 + " " + std::to_string(n % 97);
  Item item;
  item.id = "sonivera:" + folder + "/" + w2 + " " + std::to_string(n) + ".wav";
  item.app = n % 5 == 0 ? "brightrove" : "sonivera";
  item.kind = n % 7 == 0 ? ItemKind::Video : ItemKind::Audio;
  item.title = w1 + " " + w2 + " " + std::to_string(n);
  item.status = static_cast<ItemStatus>(n % 7);
  item.manual = n % 3 == 0;
  item.auto_status = ItemStatus::Ready;
  item.files.push_back({folder + "/" + w2 + " " + std::to_string(n) + ".wav", FileRole::Source});
  for (int t = 1; t <= 3; ++t) {
    item.files.push_back({folder + "/" + w2 + " " + std::to_string(n) + "/0" + std::to_string(t) + " - " + w1 + ".mp3",
                          FileRole::Audio});
  }
  item.tags = {w1, w2, "session"};
  item.links = {{"hollowmere", "Draft: " + w1, "draft:" + std::to_string(n)}};
  item.date = "2026-" + std::string(n % 12 < 9 ? "0" : "") + std::to_string(n % 12 + 1) + "-" +
              std::string(n % 28 < 9 ? "0" : "") + std::to_string(n % 28 + 1);
  item.open = item.files[0].path.string();
  item.notes = "Recorded at the " + w1 + " session with two microphones; the " + w2 +
               " part needs another pass over the levels before it goes out.";
  item.updated = 1793869200 + n;
  return item;
}

int usage() {
  std::fprintf(stderr, "usage: library_bench make FOLDER COUNT | list FOLDER | search FOLDER QUERY | "
                       "signature FOLDER | poll FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const std::filesystem::path folder = argv[2];
  if (mode == "make" && argc == 4) {
    const size_t count = std::strtoul(argv[3], nullptr, 10);
    for (size_t n = 0; n < count; ++n) {
      if (auto written = write_item(folder, generated(n)); !written) {
        std::fprintf(stderr, "library_bench: %s\n", written.error().text().c_str());
        return 1;
      }
    }
    return 0;
  }
  if (mode == "list" && argc == 3) {
    std::printf("%zu items\n", list_items_in(folder).size());
    return 0;
  }
  if (mode == "search" && argc == 4) {
    size_t matches = 0;
    for (const Item& item : list_items_in(folder)) matches += item.matches(argv[3]) ? 1 : 0;
    std::printf("%zu matches\n", matches);
    return 0;
  }
  if ((mode == "signature" || mode == "poll") && argc == 3) {
    ::setenv("QUILLFEN_LIBRARY", folder.c_str(), 1);
    if (mode == "signature") {
      std::printf("%llu\n", static_cast<unsigned long long>(library_signature()));
      return 0;
    }
    constexpr int kRuns = 100;
    uint64_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) sink += library_signature();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRuns;
    std::printf("%.6f %llu\n", secs, static_cast<unsigned long long>(sink));
    return 0;
  }
  return usage();
}
