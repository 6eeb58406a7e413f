/*
 * Shows a page served from memory in a GTK web view and connects it to a UI runtime. Page messages
 * come in through on_message, go to the runtime and request a pump; the runtime's output leaves
 * through send, which queues it until the page reports ready. Pumps, timers and dialogs run in the
 * GLib main loop, while a media request is read on a thread of its own that passes the bytes
 * through a socket pair. The wake callback reaches the window through a weakly held PumpState, and
 * the destructor takes down dialogs, then the runtime, then the widgets.
 */
#include "platform/web_window.h"

#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// Xlib's macros would clash with our names.
#undef Status
#undef None
#undef Bool

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_reader.h"
#include "core/text.h"
#include "platform/system_color_scheme.h"
#include "ui/page_bridge.h"

namespace platform {
namespace {

constexpr const char* kScheme = "sonivera";
constexpr const char* kHandler = "sonivera";
constexpr const char* kPageUri = "sonivera://app/index.html";

// While true, on_scheme treats a media request as if its thread had failed to start, so that path
// runs without a real shortage of threads.
std::atomic<bool> refusing_media_threads = false;

// The relative "bridge.js" resolves against kPageUri to the path "/bridge.js", which on_scheme
// answers. With defer the script runs after the document is parsed, when the body exists.
constexpr std::string_view kPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
    "<script src=\"bridge.js\" defer></script></head><body></body></html>";

// The handler name in this text must match kHandler and the detail of the
// "script-message-received::sonivera" signal, or page messages are lost. on_scheme puts this line
// ahead of the bridge script, so the function exists when that script runs.
constexpr std::string_view kTransport =
    "window.__svPost = (text) => window.webkit.messageHandlers.sonivera.postMessage(text);\n";

// Serves fixed text from memory: the page and its script.
void finish_with_text(WebKitURISchemeRequest* request, std::string_view text, const char* type) {
  // The stream gets its own copy, freed with g_free, because on_scheme builds the script in a
  // local string that may be gone before WebKit reads it.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()),
                                                             static_cast<gssize>(text.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text.size()), type);
  g_object_unref(stream);
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

// One "/media/…" answer on its way: the response line and headers go to the
// main thread (WebKit objects live there), the body streams through a socket
// pair from the request's own thread.
struct MediaReply {
  // Carries the reference taken in on_scheme; finish_media releases it.
  WebKitURISchemeRequest* request = nullptr;
  MediaResponse response;
  // The page's end of the socket pair. The stream made in finish_media owns it from then on and
  // closes it.
  int read_fd = -1;
};

// Runs once in the main loop and owns the reply. WebKit starts reading the stream here, while
// answer_media may still be writing the body at the other end.
gboolean finish_media(gpointer data) {
  auto* reply = static_cast<MediaReply*>(data);
  const MediaResponse& r = reply->response;
  GInputStream* stream = g_unix_input_stream_new(reply->read_fd, TRUE);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), reason_of(r.status));
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers from the handler go out as they are, with none of the defaults below added, so such a
  // handler has to state its own length and range.
  if (r.headers) {
    for (const auto& [name, value] : *r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  } else {
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    soup_message_headers_append(headers, "Content-Length", std::to_string(r.length).c_str());
    if (std::string range = content_range(r); !range.empty())
      soup_message_headers_append(headers, "Content-Range", range.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(reply->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(reply->request);
  delete reply;
  return G_SOURCE_REMOVE;
}

// Runs on a detached thread and only passes the request pointer on, leaving WebKit calls to the
// main loop. Its own shared pointer keeps the handler alive until the last read, even if the
// window gets another handler meanwhile.
void answer_media(std::shared_ptr<MediaHandler> handler, WebKitURISchemeRequest* request, MediaRequest wanted) {
  MediaResponse response = handler ? handler->answer(wanted) : MediaResponse{404, "text/plain", 0, 0, 0, nullptr, std::nullopt};
  // The announced length has to agree with the body: with no reader, no bytes will follow.
  if (!response.read) response.length = 0;
  int fds[2];
  // Close-on-exec keeps both ends out of child processes. An inherited write end would hold the
  // stream open after this thread had closed its own.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    auto* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "no socket for the answer: %s", g_strerror(errno));
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<WebKitURISchemeRequest*, GError*>*>(data);
          webkit_uri_scheme_request_finish_error(pair->first, pair->second);
          g_error_free(pair->second);
          g_object_unref(pair->first);
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<WebKitURISchemeRequest*, GError*>(request, error));
    return;
  }
  // Taken out before the response moves into the reply, which the main loop may finish and delete
  // at any moment after g_idle_add.
  auto read = response.read;
  uint64_t offset = response.offset, length = response.length;
  g_idle_add(finish_media, new MediaReply{request, std::move(response), fds[0]});
  // The socket's buffer holds the pace: this thread waits while the page reads.
  std::vector<char> buffer(64 * 1024);
  uint64_t sent = 0;
  while (sent < length) {
    // For a length of 150000 and full reads, the requests are for 65536, 65536 and 18928 bytes, at
    // offset, offset + 65536 and offset + 131072.
    auto got = read(offset + sent, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - sent)));
    // A failed or empty read ends the body early: the status and length are already on their way,
    // so closing the socket is the one signal left.
    if (!got || *got == 0) break;
    size_t done = 0;
    while (done < *got) {
      // The socket may take only part of a block, hence the inner loop. MSG_NOSIGNAL turns a
      // closed reader into an error return instead of a SIGPIPE, which would end the process.
      ssize_t n = ::send(fds[1], buffer.data() + done, *got - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[1]);  // the page stopped reading
        return;
      }
      done += static_cast<size_t>(n);
    }
    sent += *got;
  }
  ::close(fds[1]);
}

// A GVariant string must be valid UTF-8. Good text comes back unchanged; in other text each
// invalid part is replaced by U+FFFD, so the rest of the message still arrives.
std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace

// What idle callbacks from other threads may reach: they hold it weakly, so
// a callback that comes after the window is gone does nothing.
struct PumpState {
  // Set to null by the destructor, so a callback that still manages to lock the state finds no
  // window to pump.
  WebWindow::Impl* impl = nullptr;
  // True while a pump is queued. The atomic exchange in wake lets one of several simultaneous
  // callers queue the callback and turns the others away.
  std::atomic<bool> scheduled = false;
};

namespace {

// A folder dialog waiting for its answer.
struct DialogWait {
  ui::Completer<std::optional<std::filesystem::path>> completer;
  GtkFileChooserNative* dialog;
  ui::Runtime* runtime;
  WebWindow::Impl* impl;
};

// A file input's chooser waiting for its answer.
struct FileChoice {
  GtkFileChooserNative* dialog;
  // Holds a reference of its own, so the request can be answered long after the signal handler has
  // returned; finish_file_choice drops it.
  WebKitFileChooserRequest* request;
  // Null when the window is being destroyed; finish_file_choice then leaves the list and the
  // runtime alone.
  WebWindow::Impl* impl;
};

}  // namespace

// The address of this object is the user data of the GTK and WebKit callbacks below, so it has to
// stay in one place on the heap for as long as they can run.
struct WebWindow::Impl {
  WebWindow* self = nullptr;
  ui::SystemClock clock;
  std::unique_ptr<ui::Runtime> runtime;
  // This and the view become null in on_destroy when the user closes the window, while the
  // WebWindow itself lives on. Test them before use.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Set by the page's own "ready" message, which shows that the bridge can receive, and not by a
  // load signal from WebKit.
  bool loaded = false;
  bool started = false;  // the page's own load has begun
  bool closed = false;
  std::deque<std::string> queued;
  std::shared_ptr<PumpState> pump_state = std::make_shared<PumpState>();
  // The GLib source id, 0 when no timer is armed. timer_deadline has a meaning only while this is
  // not 0.
  guint timer = 0;
  ui::TimePoint timer_deadline{};
  // Guards the media pointer alone, not the work of the handler behind it.
  std::mutex media_mutex;
  std::shared_ptr<MediaHandler> media;
  // Folder dialogs not yet answered; they close with the window, since their
  // answer would reach its runtime.
  std::vector<DialogWait*> dialogs;
  std::vector<FileChoice*> file_choices;
  std::string chooser_accept;  // what the file input clicked last accepts
  std::optional<WindowPortBinding> port;
  std::function<void(const std::string&)> on_new_window_link;
  std::optional<SystemColorScheme> color_scheme;

  // Needs a live view and a page whose bridge has defined window.__sv, which is why send holds
  // messages back until loaded is set. The call is asynchronous and its outcome is not looked at.
  void deliver(const std::string& message) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(valid_utf8(message).c_str()));
    // Takes over the floating reference, so the unref after the call releases exactly what is held
    // here.
    GVariant* packed = g_variant_ref_sink(g_variant_builder_end(&args));
    // The message travels as an argument, never as script text.
    webkit_web_view_call_async_javascript_function(view, "window.__sv.recv(m);", -1, packed, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
    g_variant_unref(packed);
  }

  // Sorts messages by their opening characters, without parsing them all. The page must therefore
  // write "t" as the first key, with no spaces, for the two special kinds to be recognised.
  void on_page_message(const std::string& text) {
    // The window's own business: what the chooser it is about to show takes.
    if (text.rfind("{\"t\":\"chooser\"", 0) == 0) {
      auto message = sonivera::json::parse(text);
      const sonivera::json::Value* accept = message ? message->find("accept") : nullptr;
      // Text that does not parse, or an accept value that is not a string, clears the list, and
      // the next chooser shows without a filter.
      chooser_accept = accept && accept->is_string() ? accept->as_string() : "";
      return;
    }
    // The first "ready" is used up here and releases the queue in the order it was filled. A later
    // one falls through to the runtime like any other message.
    if (!loaded && text.rfind("{\"t\":\"ready\"", 0) == 0) {
      loaded = true;
      for (auto& m : queued) deliver(m);
      queued.clear();
      return;
    }
    // The message is only handed over; the pump follows from the main loop and does not run inside
    // WebKit's signal.
    runtime->receive(text);
    self->wake();
  }

  void pump() {
    // Cleared before the work starts, so a wake during the pump queues another one. Cleared
    // afterwards, that request would be lost.
    pump_state->scheduled = false;
    runtime->pump();
    // Remaining work waits for another turn of the loop, which gives GTK a chance to handle input
    // in between. The timer is looked at again once nothing is ready.
    if (runtime->executor().has_ready()) {
      self->wake();
      return;
    }
    arm_timer();
  }

  // Keeps at most one GLib timeout, set for the runtime's next deadline. A timer already set for
  // that deadline stays; one for another deadline, or for none, is removed first.
  void arm_timer() {
    auto next = runtime->next_deadline();
    if (timer && (!next || *next != timer_deadline)) {
      g_source_remove(timer);
      timer = 0;
    }
    if (!next || timer) return;
    auto wait = *next - clock.now();
    // Rounded up, so 1.2 ms left becomes 2 ms: a timer that fired early would pump before anything
    // was due. A deadline already passed gives 0, which fires on a coming turn of the loop.
    auto ms = wait.count() <= 0 ? 0 : std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    timer_deadline = *next;
    timer = g_timeout_add(static_cast<guint>(ms), on_timer, this);
  }

  static gboolean on_timer(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // This source ends with the return below, so its id must be forgotten before pump calls
    // arm_timer, which would otherwise keep or remove a timer that is already spent.
    impl->timer = 0;
    impl->pump();
    return G_SOURCE_REMOVE;
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The transport posts text, so other values are dropped here. The string taken from a text
    // value is a new allocation, freed after the message is handled.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    static_cast<Impl*>(data)->on_page_message(text);
    g_free(text);
  }

  // Each branch either finishes the request or hands it to a media thread, since a request nobody
  // finishes would leave the page waiting. Paths are compared exactly, apart from the media
  // prefix.
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path == "/" || path == "/index.html") return finish_with_text(request, kPage, "text/html");
    if (path == "/bridge.js") {
      std::string script(kTransport);
      script += ui::page_bridge_script();
      return finish_with_text(request, script, "text/javascript");
    }
    constexpr std::string_view kMedia = "/media/";
    if (path.substr(0, kMedia.size()) == kMedia) {
      MediaRequest wanted;
      // "/media/a/b.mp3" becomes "a/b.mp3"; what that path means is up to the handler.
      wanted.path = std::string(path.substr(kMedia.size()));
      if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* range = soup_message_headers_get_one(headers, "Range")) wanted.range = range;
      std::shared_ptr<MediaHandler> handler;
      {
        // The lock covers just the copying of the pointer, so set_media_handler does not wait for
        // a slow read.
        std::lock_guard lock(impl->media_mutex);
        handler = impl->media;
      }
      // Reading a file may block: never on this thread. A request without a
      // thread fails at once; left unanswered, the page would wait for ever.
      g_object_ref(request);
      try {
        if (refusing_media_threads.load())
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(answer_media, std::move(handler), request, std::move(wanted)).detach();
      } catch (const std::system_error& e) {
        // This reference was for the thread, which never started and so cannot release it.
        g_object_unref(request);
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "no thread for the answer: %s", e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      }
      return;
    }
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %.*s", static_cast<int>(path.size()),
                                path.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // The page is the program: once it is there, nothing may replace it (a
  // link without a handler, a file dropped on the window, a reload from the
  // context menu). Opening links elsewhere is the application's business:
  // a clicked link that asks for a new window is handed to it.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // FALSE leaves the decision to WebKit's default. Only navigations and new windows are held
    // back here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && impl->on_new_window_link) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Only a real click on a link is passed on. A window asked for by script is dropped below
      // without a call.
      if (uri && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        impl->on_new_window_link(uri);
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !impl->started) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Lets the page's address through once. A reload asks for the same address, but by then
      // started is true and the request is ignored.
      if (uri && std::string_view(uri) == kPageUri) {
        impl->started = true;
        return FALSE;
      }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page learns the names of dropped files, never where they lie: the
  // runtime gets their paths here, before WebKit hands the same drag to the
  // page, and gives them to the page's drop event. WebKit asks for the data
  // of every target it knows when a drag enters, so a drag that offers no
  // list of URIs carries no files, and clears what an earlier drag left.
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Atoms are interned, so equal names have equal values and a plain comparison is enough.
    static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    if (gtk_selection_data_get_target(selection) == uri_list) {
      impl->runtime->set_dropped_paths(dropped_paths(selection));
    } else if (!g_list_find(gdk_drag_context_list_targets(context), uri_list)) {
      impl->runtime->set_dropped_paths({});
    }
  }

  // The files of a URI list, in order; addresses that name no local file
  // (another scheme, another host) are left out.
  static std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* selection) {
    std::vector<std::filesystem::path> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
      gchar* host = nullptr;
      gchar* name = g_filename_from_uri(*uri, &host, nullptr);
      if (name && (!host || std::string_view(host) == "localhost" || std::string_view(host) == g_get_host_name()))
        paths.emplace_back(name);
      g_free(name);
      g_free(host);
    }
    g_strfreev(uris);
    return paths;
  }

  // A file input asks for files. The page would learn only their names, so
  // the window shows the system's chooser itself, filtered by the input's
  // accept list and allowing several files when the input does, and gives
  // the runtime the chosen paths before WebKit hands the files to the input,
  // whose change event then carries them. A cancel leaves the input as it was.
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Choose a file", impl->window ? GTK_WINDOW(impl->window) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
    // Keeps the choice to local files, which have a path to give to the runtime.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Taking the list also empties it, so a later chooser that no message announced is not
    // filtered by an old list.
    if (GtkFileFilter* filter = accept_filter(std::exchange(impl->chooser_accept, {}))) {
      gtk_file_chooser_add_filter(chooser, filter);
      gtk_file_chooser_set_filter(chooser, filter);
    }
    auto* choice = new FileChoice{dialog, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), impl};
    impl->file_choices.push_back(choice);
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_choice), choice);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // TRUE tells WebKit that the request is being handled, so it does not open a chooser of its
    // own.
    return TRUE;
  }

  // The input's accept list as a filter: each extension as a name pattern
  // in either letter case ("*.[mM][pP]3"), each MIME type ("audio/*") as
  // such. None when the input accepts anything.
  static GtkFileFilter* accept_filter(std::string_view accept) {
    GtkFileFilter* filter = nullptr;
    std::string name;
    for (size_t start = 0; start <= accept.size();) {
      size_t comma = accept.find(',', start);
      if (comma == std::string_view::npos) comma = accept.size();
      const std::string entry(sonivera::trim_white_space(accept.substr(start, comma - start)));
      start = comma + 1;
      // Passes over empty pieces, a lone "." and words that are neither an extension nor a MIME
      // type. The filter is created at the first usable entry, so a list without one yields null
      // and not a filter that matches nothing.
      if (entry.size() < 2 || (entry.front() != '.' && entry.find('/') == std::string::npos)) continue;
      if (!filter) filter = gtk_file_filter_new();
      if (entry.front() == '.') {
        std::string pattern = "*.";
        for (char c : entry.substr(1)) {
          const char lower = g_ascii_tolower(c);
          const char upper = g_ascii_toupper(c);
          pattern += lower == upper ? std::string(1, c) : std::string{'[', lower, upper, ']'};
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      } else {
        gtk_file_filter_add_mime_type(filter, entry.c_str());
      }
      name += (name.empty() ? "" : ", ") + (entry.front() == '.' ? "*" + entry : entry);
    }
    if (filter) gtk_file_filter_set_name(filter, name.c_str());
    return filter;
  }

  // The file names serve twice: copied as paths for the runtime and as raw strings for WebKit.
  // g_slist_free releases only the list's nodes, so the strings last until the request is answered
  // and are freed at the end.
  static void on_file_choice(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* choice = static_cast<FileChoice*>(data);
    std::vector<std::filesystem::path> paths;
    std::vector<gchar*> names;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* at = chosen; at; at = at->next) {
        paths.emplace_back(static_cast<const gchar*>(at->data));
        names.push_back(static_cast<gchar*>(at->data));
      }
      g_slist_free(chosen);
    }
    finish_file_choice(choice, paths, names);
    for (gchar* name : names) g_free(name);
  }

  // The one way out for a chooser, whether answered, cancelled or cut short by the closing window.
  // It deletes the choice, so callers must not touch it afterwards.
  static void finish_file_choice(FileChoice* choice, std::vector<std::filesystem::path> paths,
                                 std::vector<gchar*> names) {
    if (choice->impl) std::erase(choice->impl->file_choices, choice);
    if (names.empty()) {
      webkit_file_chooser_request_cancel(choice->request);
    } else {
      if (choice->impl && choice->impl->runtime) choice->impl->runtime->set_chosen_paths(std::move(paths));
      // WebKit reads the array up to a null entry.
      names.push_back(nullptr);
      webkit_file_chooser_request_select_files(choice->request, names.data());
    }
    g_signal_handlers_disconnect_by_data(choice->dialog, choice);
    g_object_unref(choice->request);
    g_object_unref(choice->dialog);
    delete choice;
  }

  // Runs when the user closes the window, which takes the view with it as its child. Clearing both
  // pointers makes later calls such as send and set_title return at once, and closed ends the
  // event loops.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->closed = true;
    impl->window = nullptr;
    impl->view = nullptr;
  }
};

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: the scheme and the signal handlers have to be in place before the final load,
// which at once asks for a policy decision and for the page itself.
sonivera::Result<std::unique_ptr<WebWindow>> WebWindow::open(const WindowConfig& config) {
  if (!gtk_init_check(nullptr, nullptr)) return sonivera::Error("opening the window: no display");
  auto impl = std::make_unique<Impl>();
  Impl* p = impl.get();
  // Only the owning pointer moves into the window, so p stays valid. From here on, an early return
  // would run the full destructor.
  std::unique_ptr<WebWindow> window(new WebWindow(std::move(impl)));
  p->self = window.get();
  p->pump_state->impl = p;
  p->runtime = std::make_unique<ui::Runtime>(*window, p->clock);
  p->port.emplace(*p->runtime, *window);
  p->on_new_window_link = config.on_new_window_link;
  p->color_scheme.emplace();

  std::string data = config.data_folder.string();
  std::string cache = (config.data_folder / "cache").string();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  p->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(p->context, kScheme, Impl::on_scheme, p, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(p->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  p->content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(p->content, "script-message-received::sonivera", G_CALLBACK(Impl::on_message), p);
  webkit_user_content_manager_register_script_message_handler(p->content, kHandler);

  // Both properties can be set only at construction, so the context and the content manager have
  // to exist before the view.
  p->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->context, "user-content-manager", p->content, nullptr));
  // GDK takes fractions from 0 to 1, so a channel of 51 becomes 0.2. Alpha is fixed at opaque.
  GdkRGBA background = {config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0, 1.0};
  webkit_web_view_set_background_color(p->view, &background);
  g_signal_connect(p->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), p);
  // Connected before WebKit's own handler, which runs after ours.
  g_signal_connect(p->view, "drag-data-received", G_CALLBACK(Impl::on_drag_data), p);
  g_signal_connect(p->view, "run-file-chooser", G_CALLBACK(Impl::on_file_chooser), p);

  p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(p->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(p->window), config.width, config.height);
  // An icon whose data does not fit its size is left out, since the pixbuf would read beyond the
  // end: 32 × 32 needs exactly 4096 bytes. The cast comes first so that the product is computed in
  // size_t.
  if (config.icon && config.icon->width > 0 && config.icon->height > 0 &&
      config.icon->rgba.size() == static_cast<size_t>(config.icon->width) * config.icon->height * 4) {
    // Copies the pixels, so the icon does not depend on the caller's config staying alive.
    GBytes* bytes = g_bytes_new(config.icon->rgba.data(), config.icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, config.icon->width,
                                                  config.icon->height, config.icon->width * 4);
    gtk_window_set_icon(GTK_WINDOW(p->window), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  g_signal_connect(p->window, "destroy", G_CALLBACK(Impl::on_destroy), p);
  gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
  gtk_widget_show_all(p->window);
  gtk_widget_grab_focus(GTK_WIDGET(p->view));
  webkit_web_view_load_uri(p->view, kPageUri);
  return window;
}

WebWindow::~WebWindow() {
  // Handlers are disconnected before the dialog goes, so on_dialog_response cannot run for a wait
  // that is about to be deleted. The completer is dropped without being resolved.
  for (DialogWait* wait : std::exchange(impl_->dialogs, {})) {
    g_signal_handlers_disconnect_by_data(wait->dialog, wait);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(wait->dialog));
    g_object_unref(wait->dialog);
    delete wait;
  }
  for (FileChoice* choice : std::exchange(impl_->file_choices, {})) {
    choice->impl = nullptr;
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(choice->dialog));
    // No names means a cancel, so WebKit still gets an answer to its request.
    Impl::finish_file_choice(choice, {}, {});
  }
  // The runtime first: its teardown may still talk to the host.
  impl_->runtime.reset();
  // The binding uses the runtime only as a map key, so it can be undone after the runtime is gone,
  // and it stays in force during the runtime's teardown.
  impl_->port.reset();
  impl_->color_scheme.reset();
  impl_->pump_state->impl = nullptr;
  // A pending timeout holds the plain address of the Impl and would fire into freed memory.
  if (impl_->timer) g_source_remove(impl_->timer);
  if (impl_->view) g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  if (impl_->window) {
    // Disconnected first, so destroying the window does not call on_destroy in the middle of this
    // teardown. If the user closed it earlier, both pointers are null and these steps are skipped.
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  if (impl_->content) {
    g_signal_handlers_disconnect_by_data(impl_->content, impl_.get());
    g_object_unref(impl_->content);
  }
  if (impl_->context) g_object_unref(impl_->context);
  // Let GTK finish what the destruction queued.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

ui::Runtime& WebWindow::runtime() { return *impl_->runtime; }

void WebWindow::mount(ui::Node root) {
  impl_->runtime->mount(std::move(root));
  wake();
}

bool WebWindow::page_loaded() const { return impl_->loaded; }

void WebWindow::set_title(const std::string& title) {
  if (impl_->window) gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
}

void WebWindow::present() {
  if (!impl_->window || !gtk_widget_get_visible(impl_->window)) return;
  // A minimised window stays where the user put it.
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  // There is no GdkWindow until the widget is realised.
  if (!w || (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED)) return;
  gtk_window_present(GTK_WINDOW(impl_->window));
}

ui::Future<std::optional<std::filesystem::path>> WebWindow::choose_folder(const std::string& title) {
  return platform::choose_folder(*this, title);
}

void refuse_media_threads(bool refuse) { refusing_media_threads = refuse; }

// Applies to requests that arrive from now on; those under way keep the handler they started with.
// A null handler makes later requests answer 404.
void WebWindow::set_media_handler(std::shared_ptr<MediaHandler> handler) {
  std::lock_guard lock(impl_->media_mutex);
  impl_->media = std::move(handler);
}

unsigned long WebWindow::native_id() const {
  if (!impl_->window) return 0;
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  // On a display that is not X11, such as Wayland, there is no such id.
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  return GDK_WINDOW_XID(w);
}

void WebWindow::run() {
  while (!impl_->closed) g_main_context_iteration(nullptr, TRUE);
}

// The condition is tested again after each turn of the loop and once more at the end, so it must
// bear repeated calls.
bool WebWindow::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  // Also wakes the loop: without this source, a blocking turn with no events would never get to
  // look at the time.
  guint source = g_timeout_add(
      static_cast<guint>(timeout.count()),
      +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out && !impl_->closed) g_main_context_iteration(nullptr, TRUE);
  // A source that fired has already removed itself. One that did not must go now, because it
  // points at a local variable.
  if (!timed_out) g_source_remove(source);
  return done();
}

// After the window has closed, messages are dropped; before the page is ready, they are queued.
void WebWindow::send(std::string message) {
  if (!impl_->view) return;
  if (!impl_->loaded) {
    impl_->queued.push_back(std::move(message));
    return;
  }
  impl_->deliver(message);
}

void WebWindow::wake() {
  auto& state = impl_->pump_state;
  if (state->scheduled.exchange(true)) return;
  auto* weak = new std::weak_ptr<PumpState>(state);
  // Default priority puts the pump ahead of GTK's redraws and of ordinary idle work. The last
  // argument frees the weak pointer whether or not the callback ever ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        if (auto s = static_cast<std::weak_ptr<PumpState>*>(data)->lock(); s && s->impl) s->impl->pump();
        return G_SOURCE_REMOVE;
      },
      weak, +[](gpointer data) { delete static_cast<std::weak_ptr<PumpState>*>(data); });
}

// ---- Folder dialog ---------------------------------------------------------------

namespace {

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* wait = static_cast<DialogWait*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The name can be null even when the dialog was accepted; the answer is then the same as for a
    // cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Off the list first, so the destructor will not free this wait as well.
  std::erase(wait->impl->dialogs, wait);
  wait->runtime->with([&] { wait->completer.resolve(std::move(chosen)); });
  g_object_unref(wait->dialog);
  delete wait;
}

}  // namespace

ui::Future<std::optional<std::filesystem::path>> choose_folder(WebWindow& window, const std::string& title) {
  auto [future, completer] = ui::make_future<std::optional<std::filesystem::path>>();
  GtkWindow* parent = window.impl_->window ? GTK_WINDOW(window.impl_->window) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                             "_Open", "_Cancel");
  // Belongs to the window's list until the dialog is answered or the window is destroyed,
  // whichever comes first; that side deletes it.
  auto* wait = new DialogWait{completer, dialog, &window.runtime(), window.impl_.get()};
  window.impl_->dialogs.push_back(wait);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), wait);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(future);
}

// Blocks until the window closes and destroys it on return. If opening fails, the root is never
// mounted and the error goes to the caller.
sonivera::Status run_window(const WindowConfig& config, ui::Node root) {
  auto window = WebWindow::open(config);
  if (!window) return std::move(window).error();
  (*window)->mount(std::move(root));
  (*window)->run();
  return {};
}

}  // namespace platform
