// Runs part of a test in a process of its own: the test program starts
// afresh and runs only the calling test, so process-wide state that is set
// once and never undone (the application identity) starts unset there,
// whatever the other tests of the program set. Everything the part needs
// (servers, variables) is made inside it. Its failures fail the calling
// test, and their messages show in its output.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace sonivera::testing {

namespace detail {

// The child's side: runs the part, shows its failures on standard error
// (which the parent prints; the child's own report is not shown) and exits.
[[noreturn]] inline void run_part_and_exit(const std::function<void()>& part) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    part();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const auto& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
  }
  std::exit(failures > 0 ? 1 : 0);
}

}  // namespace detail

inline void in_own_process(const std::function<void()>& part) {
  // "threadsafe" starts the program again; the default forks this process,
  // state and all.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(detail::run_part_and_exit(part), ::testing::ExitedWithCode(0), "");
}

}  // namespace sonivera::testing
