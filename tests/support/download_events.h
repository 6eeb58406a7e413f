// Reading what a download sent, for the download tests: the events waiting
// in its channel, or all of them up to the end of its thread, and each as a
// short text ("line …", "downloading 0.5", "setting up 0.25", "done …").
#pragma once

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/download.h"
#include "core/error.h"

namespace sonivera::testing {

// The events waiting now.
inline std::vector<DownloadEvent> waiting_events(Receiver<DownloadEvent>& events) {
  std::vector<DownloadEvent> all;
  while (auto event = events.try_recv()) all.push_back(*std::move(event));
  return all;
}

// Every event until all senders are gone (the download's thread ended);
// gives up after a minute without one.
inline std::vector<DownloadEvent> events_to_end(Receiver<DownloadEvent>& events) {
  std::vector<DownloadEvent> all;
  while (auto event = events.recv_for(std::chrono::seconds(60))) all.push_back(*std::move(event));
  return all;
}

inline std::string fraction_text(std::optional<float> fraction) {
  if (!fraction) return "";
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, *fraction).ptr;
  return " " + std::string(digits, end);
}

inline std::string describe(const DownloadPhase& phase) {
  if (auto* p = std::get_if<download_phase::SettingUp>(&phase)) return "setting up" + fraction_text(p->fraction);
  if (std::holds_alternative<download_phase::FetchingInfo>(phase)) return "fetching info";
  if (auto* p = std::get_if<download_phase::Downloading>(&phase)) return "downloading" + fraction_text(p->fraction);
  return "converting" + fraction_text(std::get<download_phase::Converting>(phase).fraction);
}

inline std::string describe(const DownloadEvent& event) {
  if (auto* e = std::get_if<download_event::Progress>(&event)) return describe(e->phase);
  if (auto* e = std::get_if<download_event::Line>(&event)) return "line " + e->text;
  if (auto* e = std::get_if<download_event::Done>(&event)) return "done " + path_text(e->path);
  return "failed " + std::get<download_event::Failed>(event).message;
}

inline std::vector<std::string> describe(const std::vector<DownloadEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& e : events) texts.push_back(describe(e));
  return texts;
}

// The texts of the log lines among the events.
inline std::vector<std::string> line_texts(const std::vector<DownloadEvent>& events) {
  std::vector<std::string> lines;
  for (const auto& e : events)
    if (auto* line = std::get_if<download_event::Line>(&e)) lines.push_back(line->text);
  return lines;
}

}  // namespace sonivera::testing
