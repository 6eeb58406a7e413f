#include "platform/file_manager/file_manager.h"

#include <gio/gio.h>

#include <memory>
#include <system_error>

namespace platform {
namespace {

using sonivera::Error;

// Long enough for a file manager that the bus must start first.
constexpr int kCallTimeoutMs = 5000;

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

Error glib_error(GError* error) {
  std::unique_ptr<GError, GErrorFree> owned(error);
  return Error(owned && owned->message ? owned->message : "unknown failure");
}

}  // namespace

sonivera::Result<std::string> file_uri(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return Error::os(failed.value());
  GError* error = nullptr;
  std::unique_ptr<gchar, GFreeText> uri(g_filename_to_uri(absolute.c_str(), nullptr, &error));
  if (!uri) return glib_error(error);
  return std::string(uri.get());
}

sonivera::Status show_item_in_file_manager(const std::string& uri) {
  GError* error = nullptr;
  std::unique_ptr<gchar, GFreeText> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) return glib_error(error);
  // A connection of our own rather than GIO's shared one: that one ends the
  // whole program when the bus goes away, and it would keep the first
  // address it saw.
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return glib_error(error);

  const gchar* uris[] = {uri.c_str(), nullptr};
  std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      &error));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return glib_error(error);
  return {};
}

}  // namespace platform
