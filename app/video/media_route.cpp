/*
 * Answers the page's media requests from the loopback server's table while at least one preview is
 * mounted; each mount object raises a shared count and its destructor lowers it.
 */
#include "app/video/media_route.h"

#include <atomic>
#include <memory>

#include "hearthframe/media_server/media_server.h"
#include "platform/window_port.h"

namespace sonivera {
namespace {

// Request threads read it; mounts and drops happen on the UI thread.
std::atomic<int> mounted_previews = 0;

}  // namespace

platform::MediaResponse MediaRoute::answer(const platform::MediaRequest& request) {
  if (mounted_previews.load() == 0) return platform::exact_media_response(404, {}, {});
  // Stands as the answer if the callback below is not called.
  platform::MediaResponse out = platform::exact_media_response(500, {}, {});
  hearthframe::answer_media_request({"/media/" + request.path, request.range}, [&](hearthframe::MediaResponse r) {
    out = platform::exact_media_response(r.status, std::move(r.headers), std::move(r.body));
  });
  return out;
}

MediaRouteMount::MediaRouteMount() {
  // Counted before the handler goes in, so its first request does not meet a zero count.
  mounted_previews.fetch_add(1);
  platform::window_port().set_media_handler(std::make_shared<MediaRoute>());
}

MediaRouteMount::~MediaRouteMount() { mounted_previews.fetch_sub(1); }

}  // namespace sonivera
