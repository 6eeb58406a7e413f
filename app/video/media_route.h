// The page's "/media/…" route for the video preview: the window hands each
// request to its own thread, which answers it from the loopback media
// server's table. A scheme cannot be unregistered, so the route stays with
// the window once installed and answers 404 while no preview is mounted.
//
//   MediaRouteMount route;   // held by each mounted preview
#pragma once

#include "platform/media_route.h"

namespace sonivera {

// The window's handler: a request goes to the media server's response
// builder and its answer reaches the page as it is.
class MediaRoute final : public platform::MediaHandler {
 public:
  platform::MediaResponse answer(const platform::MediaRequest& request) override;
};

// While alive, counts as one mounted preview; installs the route with the
// window of the current runtime.
class MediaRouteMount {
 public:
  MediaRouteMount();
  ~MediaRouteMount();
  MediaRouteMount(const MediaRouteMount&) = delete;
  MediaRouteMount& operator=(const MediaRouteMount&) = delete;
};

}  // namespace sonivera
