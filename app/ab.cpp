#include "app/ab.h"

#include "app/state.h"

namespace sonivera {

void stop_ab(App app) {
  if (std::holds_alternative<ab_state::Off>(app.ab.peek())) return;
  const Player& player = app.player.peek();
  player.set_preview(nullptr, 0);
  player.set_loop(std::nullopt);
  app.ab.set(ab_state::Off{});
  app.ab_pending.set(std::nullopt);
}

}  // namespace sonivera
