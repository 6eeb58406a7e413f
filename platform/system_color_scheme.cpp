#include "platform/system_color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// Read answers the value wrapped once more than SettingChanged sends it;
// either way the number is inside some variants.
std::optional<uint32_t> scheme_of(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<uint32_t> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

// GTK's prefer-dark for a "color-scheme" value; none for "no preference"
// and values the portal does not define.
std::optional<bool> prefer_dark_for(uint32_t color_scheme) {
  if (color_scheme == 1) return true;
  if (color_scheme == 2) return false;
  return std::nullopt;
}

}  // namespace

// Callbacks of the bus hold the state weakly: one that comes after the
// window is gone finds nothing and only frees what it was given.
struct SystemColorScheme::State {
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  bool gtk_dark = false;  // GTK's own value, for "no preference"
  bool changed = false;   // a change came before the first answer, which is then older

  using Weak = std::weak_ptr<State>;
  static Weak* hold(const std::shared_ptr<State>& state) { return new Weak(state); }
  static void release(gpointer weak) { delete static_cast<Weak*>(weak); }

  void apply(GVariant* value) const {
    auto scheme = scheme_of(value);
    if (!scheme) return;
    const bool dark = prefer_dark_for(*scheme).value_or(gtk_dark);
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean now = FALSE;
    g_object_get(settings, kPreferDark, &now, nullptr);
    if (static_cast<bool>(now) != dark) g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
  }

  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
    auto state = static_cast<Weak*>(data)->lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (std::string_view(space) == kNamespace && std::string_view(key) == kKey) {
      state->changed = true;
      state->apply(value);
    }
    g_variant_unref(value);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    auto state = static_cast<Weak*>(data)->lock();
    release(data);
    if (!reply) return;  // no portal, or no such setting: GTK keeps its value
    if (state && !state->changed) {
      GVariant* value = g_variant_get_child_value(reply, 0);
      state->apply(value);
      g_variant_unref(value);
    }
    g_variant_unref(reply);
  }

  static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
    auto state = static_cast<Weak*>(data)->lock();
    release(data);
    if (!bus) return;
    if (!state) {
      g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
      g_object_unref(bus);
      return;
    }
    state->bus = bus;
    // Subscribed before the read, so that no change falls between the two.
    state->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
        hold(state), release);
    g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, state->cancel, on_read, hold(state));
  }
};

SystemColorScheme::SystemColorScheme() : state_(std::make_shared<State>()) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    g_object_get(settings, kPreferDark, &dark, nullptr);
    state_->gtk_dark = dark;
  }
  // A connection of our own: the shared one would end the program when the
  // bus goes away.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, state_->cancel, nullptr);
  if (!address) return;
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, state_->cancel, State::on_connected, State::hold(state_));
  g_free(address);
}

SystemColorScheme::~SystemColorScheme() {
  g_cancellable_cancel(state_->cancel);
  if (state_->bus) {
    if (state_->subscription) g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    g_dbus_connection_close(state_->bus, nullptr, nullptr, nullptr);
    g_object_unref(state_->bus);
  }
  g_object_unref(state_->cancel);
}

}  // namespace platform
