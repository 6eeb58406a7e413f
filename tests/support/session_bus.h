// A private session bus for tests that talk D-Bus: a dbus-daemon of the
// test's own (it dies with the test), pointed at by DBUS_SESSION_BUS_ADDRESS
// while the object lives; and fake services on it: a file manager that
// records the URIs it is asked to show, and the desktop portal's light/dark
// setting.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/env_var.h"

namespace sonivera::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
      if (::getppid() != parent) ::_exit(1);
      ::dup2(fds[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char c;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
    if (address_.empty())
      std::fprintf(stderr, "session bus: dbus-daemon did not start (is the dbus package installed?)\n");
    else
      env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
  }
  ~PrivateSessionBus() {
    env_.reset();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::optional<EnvVar> env_;
};

// A service of the test's own on the bus: owns `name`, serves the one
// interface of `xml` at `path` on a thread of its own until dropped, and
// hands each method call to `on_call` there.
class FakeBusService {
 public:
  using OnCall = std::function<void(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

  FakeBusService(const std::string& bus_address, const char* name, const char* path, const char* xml, OnCall on_call)
      : on_call_(std::move(on_call)), path_(path) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeBusService::dispatch, nullptr, nullptr, {}};
    // Calls are served in the context that is the thread's default here.
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(bus_, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    g_dbus_node_info_unref(node);
    // 4: do not queue; 1 in the answer: we own the name.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 answer = 0;
      g_variant_get(reply, "(u)", &answer);
      owns_name_ = answer == 1;
      g_variant_unref(reply);
    }
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeBusService() {
    if (thread_.joinable()) {
      // Quit from a source the loop runs: a quit sent before the thread has
      // entered g_main_loop_run is lost and the join waits for ever
      // (g_main_context_invoke would also run it here, too early).
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      g_source_attach(quit, context_);
      g_source_unref(quit);
      thread_.join();
    }
    if (bus_) {
      if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  bool serving() const { return owns_name_ && registration_ != 0; }

  // Sends a signal from the service's object; flushed before it returns.
  void emit(const char* interface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeBusService*>(self)->on_call_(method, parameters, invocation);
  }

  OnCall on_call_;
  std::string path_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::thread thread_;
};

// Owns org.freedesktop.FileManager1 and records the URIs ShowItems is given.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& bus_address)
      : service_(bus_address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                 "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                 "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
                 "</method></interface></node>",
                 [this](const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                   GVariantIter* uris = nullptr;
                   const gchar* startup_id = nullptr;
                   g_variant_get(parameters, "(as&s)", &uris, &startup_id);
                   {
                     std::lock_guard hold(lock_);
                     const gchar* uri;
                     while (g_variant_iter_next(uris, "&s", &uri)) shown_.emplace_back(uri);
                   }
                   g_variant_iter_free(uris);
                   g_dbus_method_invocation_return_value(invocation, nullptr);
                 }) {}

  bool serving() const { return service_.serving(); }

  // Every URI of every call so far, in order.
  std::vector<std::string> shown() {
    std::lock_guard hold(lock_);
    return shown_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> shown_;
  FakeBusService service_;  // last: it serves calls until it is gone
};

// The desktop portal's Settings as far as the light/dark choice goes: Read
// of "org.freedesktop.appearance" "color-scheme" answers the value the test
// set, wrapped in two variants as the portal does; other keys are unknown.
// change() sets the value and sends SettingChanged.
class FakeSettingsPortal {
 public:
  FakeSettingsPortal(const std::string& bus_address, uint32_t color_scheme)
      : color_scheme_(color_scheme),
        service_(bus_address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                 "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
                 "<arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>"
                 "<arg type='v' name='value' direction='out'/></method>"
                 "<signal name='SettingChanged'><arg type='s' name='namespace'/><arg type='s' name='key'/>"
                 "<arg type='v' name='value'/></signal></interface></node>",
                 [this](const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                   const gchar* space = nullptr;
                   const gchar* key = nullptr;
                   g_variant_get(parameters, "(&s&s)", &space, &key);
                   if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
                     g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                                "Requested setting not found");
                     return;
                   }
                   reads_.fetch_add(1);
                   GVariant* value = g_variant_new_variant(g_variant_new_uint32(color_scheme_.load()));
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
                 }) {}

  bool serving() const { return service_.serving(); }
  int reads() const { return reads_.load(); }

  void change(uint32_t color_scheme) {
    color_scheme_ = color_scheme;
    send("org.freedesktop.appearance", "color-scheme", color_scheme);
  }
  // A SettingChanged for any key, without changing the value Read gives.
  void send(const char* space, const char* key, uint32_t value) {
    service_.emit("org.freedesktop.portal.Settings", "SettingChanged",
                  g_variant_new("(ssv)", space, key, g_variant_new_uint32(value)));
  }

 private:
  std::atomic<uint32_t> color_scheme_;
  std::atomic<int> reads_{0};
  FakeBusService service_;
};

}  // namespace sonivera::testing
