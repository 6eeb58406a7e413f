// Release archives made at test time with libarchive's writer: a ZIP or a
// tar.xz holding files, folders and symbolic links, as the outside tools'
// publishers ship them.
//
//   write_archive(dir / "release.tar.xz", ArchiveFormat::tar_xz,
//                 {{.name = "build/bin/ffmpeg", .bytes = script, .mode = 0755},
//                  {.name = "build/bin/ffprobe", .kind = ArchiveEntry::Kind::symlink, .target = "ffmpeg"}});
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonivera::testing {

struct ArchiveEntry {
  enum class Kind { file, folder, symlink };
  std::string name = {};
  std::string bytes = {};  // a file's content
  Kind kind = Kind::file;
  std::string target = {};  // a link's target
  unsigned mode = 0644;
};

enum class ArchiveFormat { zip, tar_xz };

inline void write_archive(const std::filesystem::path& out, ArchiveFormat format,
                          const std::vector<ArchiveEntry>& entries) {
  struct Free {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Free> writer(archive_write_new());
  archive* a = writer.get();
  auto check = [a](int status) {
    if (status < ARCHIVE_WARN) throw std::runtime_error(std::string("archive fixture: ") + archive_error_string(a));
  };
  if (format == ArchiveFormat::zip) {
    check(archive_write_set_format_zip(a));
  } else {
    check(archive_write_set_format_pax_restricted(a));
    check(archive_write_add_filter_xz(a));
  }
  check(archive_write_open_filename(a, out.c_str()));
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), la_int64_t(e.bytes.size()));
        break;
      case ArchiveEntry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.target.c_str());
        break;
    }
    archive_entry_set_perm(entry.get(), e.mode);
    check(archive_write_header(a, entry.get()));
    if (e.kind == ArchiveEntry::Kind::file && !e.bytes.empty() &&
        archive_write_data(a, e.bytes.data(), e.bytes.size()) != la_ssize_t(e.bytes.size()))
      check(ARCHIVE_FATAL);
  }
  check(archive_write_close(a));
}

}  // namespace sonivera::testing
