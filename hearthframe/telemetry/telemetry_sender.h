// Delivers the usage-statistics queue to the maker's site. The banners start
// telemetry_sender when they are mounted: it settles the opt-out test's extra
// environment, records that the application started, asks for the consent
// banner while the user has not answered, and from 10 s on sends the queue in
// cycles 300 s apart. Each batch is one GET of "{site}/ping" whose query "b"
// carries the batch as a JSON document in unpadded base64url; lines leave the
// queue only when that request succeeded. Nothing here logs the address, its
// ids or a document, and a failed request is silent: the next cycle retries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "hearthframe/telemetry/opt_out.h"
#include "hearthframe/telemetry/telemetry_files.h"
#include "ui/reactive.h"
#include "ui/task.h"

namespace hearthframe::telemetry {

// The task, on the UI executor, for as long as the banners live; it ends at
// once with `usage_statistics` false. It sets `show_consent` to true when the
// consent banner should be shown. Only the process's first sender records
// "app_started".
ui::Task<void> telemetry_sender(ui::Signal<bool> show_consent, bool usage_statistics);

// The start's blocking part: the opt-out variables' values kept outside the
// process environment.
ExtraEnvironment load_telemetry_task();

// Lines from the front of the queue and the install id they go out with.
struct EventBatch {
  std::vector<Line> lines;
  std::string install_id;
  bool operator==(const EventBatch&) const = default;
};

// The next batch: at most 200 lines and, beyond the first, at most 4,000
// bytes of line text with its newline. Lines that do not read or are more
// than seven days older than `now` are removed from the queue on the way.
// None when nothing is left to send or there is no install id yet.
std::optional<EventBatch> read_event_batch(const std::filesystem::path& dir, uint64_t now);
// Removes the first `delivered` readable lines, and every unreadable one;
// lines appended while the request was under way stay.
void drop_sent_events(const std::filesystem::path& dir, size_t delivered);

// One line of the document's "events": av, l, n, p (with props), t.
sonivera::json::Value line_to_value(const Line& line);
// The ping document of a batch sent at `now`: compact, keys in byte order.
std::string ping_document(const EventBatch& batch, uint64_t now);
// The request's address: the ping address, "?" (or "&" when it has a query
// already), "b=" and the document in base64url without padding.
std::string ping_request_url(std::string_view ping_address, std::string_view document);

}  // namespace hearthframe::telemetry
