/*
 * Hands the path to GIO's trash call and turns a failure into the project's own error, with a
 * fixed text when GIO gives none.
 */
#include "platform/trash/trash.h"

#include <gio/gio.h>

#include <memory>

namespace platform {

sonivera::Status move_to_trash(const std::filesystem::path& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return {};
  sonivera::Error failed(error ? error->message : "the Trash refused the file");
  if (error) g_error_free(error);
  return failed;
}

}  // namespace platform
