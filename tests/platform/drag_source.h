// A small GTK window of a window test that offers files for dragging, as a
// file manager does (text/uri-list), and the pointer moves that drag them
// onto the window under test through the X server.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macros would clash with our names.
#undef Status
#undef None
#undef Bool

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_window.h"
#include "support/window_script.h"

namespace platform_testing {

// A window of the test that offers files for dragging, as a file manager
// does: the URIs of the files, as text/uri-list.
class DragSource {
 public:
  DragSource(int x, int y) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window_), 160, 120);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), this);
    gtk_widget_show_all(window_);
  }
  ~DragSource() { gtk_widget_destroy(window_); }

  void offer(std::vector<std::filesystem::path> files) { files_ = std::move(files); }
  unsigned long xid() const { return GDK_WINDOW_XID(gtk_widget_get_window(window_)); }

 private:
  static void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    std::vector<gchar*> uris;
    for (const auto& file : static_cast<DragSource*>(self)->files_)
      uris.push_back(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
    for (gchar* uri : uris) g_free(uri);
  }

  GtkWidget* window_ = nullptr;
  std::vector<std::filesystem::path> files_;
};

// Presses the button on the source, moves past GTK's drag threshold, then
// over the window in a few steps (the page hears dragenter at the first,
// dragover at the next ones, and takes a drop only after a dragover it
// accepted) and lets go at `target` ("x y" in the window); the xdotool
// command's exit status.
inline int drag_onto(platform::WebWindow& window, const DragSource& source, const std::string& target) {
  const std::string from = std::to_string(source.xid());
  const std::string to = std::to_string(window.native_id());
  std::string steps;
  for (int i = 0; i < 4; ++i) steps += " sleep 0.15 mousemove_relative 0 3";
  return sonivera::testing::run_beside(
      window, "xdotool mousemove --window " + from + " 80 60 mousedown 1 sleep 0.1 mousemove --window " + from +
                  " 100 70 sleep 0.1 mousemove --window " + from + " 120 80 sleep 0.1 mousemove --window " + to + " " +
                  target + steps + " sleep 0.2 mouseup 1");
}

}  // namespace platform_testing
