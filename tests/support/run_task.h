// Awaits a task on a headless UI runtime and gives back what it yields, for
// tests of asynchronous operations (requests on the pool, timers).
//
//   ui::TestHost host;
//   std::optional<std::string> body = run_task(host, hearthframe::http_get(url, "notice", 5s));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "ui/runtime.h"
#include "ui/test_host.h"

namespace sonivera::testing {

namespace detail {
template <class T>
ui::Task<void> keep_result(ui::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

// Spawns the task and settles the host (waiting for its blocking jobs). A
// task that has not finished by then fails the test and gives T{}.
template <class T>
T run_task(ui::TestHost& host, ui::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  ui::spawn(detail::keep_result(std::move(task), out));
  host.settle();
  if (!*out) {
    ADD_FAILURE() << "the task did not finish";
    return T{};
  }
  return std::move(**out);
}

}  // namespace sonivera::testing
