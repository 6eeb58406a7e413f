// A usage-statistics folder of the test's own: a fresh XDG_DATA_HOME, none
// of the opt-out variables set, and the wall clock standing at kTestNow.
// Make it after the identity is set (the folder and the application's own
// variable come from it).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearthframe/telemetry/opt_out.h"
#include "hearthframe/telemetry/telemetry_files.h"
#include "support/env_var.h"
#include "support/library_env.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

namespace telemetry = hearthframe::telemetry;

// A line as the queue holds it.
inline std::string line_text(const telemetry::Line& line) { return telemetry::write_line_json(line) + "\n"; }

class TelemetryEnv {
 public:
  TelemetryEnv() : data_("XDG_DATA_HOME", temp_.path().c_str()), clock_(kTestNow) {
    for (const std::string& name : telemetry::opt_out_variables())
      cleared_.push_back(std::make_unique<EnvVar>(name.c_str(), nullptr));
  }

  std::filesystem::path dir() const { return telemetry::telemetry_dir().value_or(temp_.path() / "no identity"); }
  std::filesystem::path queue() const { return dir() / telemetry::kQueueFile; }
  FixedWallClock& clock() { return clock_; }

  void save_state(const telemetry::State& state) const { telemetry::save_telemetry_state(dir(), state); }
  telemetry::State state() const { return telemetry::load_telemetry_state(dir()); }

  // The queue's lines; each must read.
  std::vector<telemetry::Line> lines() const {
    std::vector<telemetry::Line> out;
    std::string text = read_text(queue());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      auto line = telemetry::read_line(std::string_view(text).substr(start, end - start));
      if (line) out.push_back(*line);
      else ADD_FAILURE() << "unreadable queue line: " << text.substr(start, end - start);
      start = end + 1;
    }
    return out;
  }
  void write_lines(const std::vector<telemetry::Line>& lines) const {
    std::filesystem::create_directories(dir());
    std::string text;
    for (const auto& line : lines) text += line_text(line);
    write_text(queue(), text);
  }

 private:
  TempDir temp_;
  EnvVar data_;
  std::vector<std::unique_ptr<EnvVar>> cleared_;
  FixedWallClock clock_;
};

// A consenting installation that has recorded before.
inline telemetry::State consenting_state() {
  telemetry::State state;
  state.consent = true;
  state.informed = true;
  state.install_id = "0123456789abcdef0123456789abcdef";
  state.first_seen = "2026-11-01";
  return state;
}

// A queue line at `t` whose JSON text is exactly `bytes` long (at least 32),
// its name padded with letters; `tag` tells the lines apart.
inline telemetry::Line line_of_size(size_t bytes, uint64_t t, unsigned tag = 0) {
  telemetry::Line line{"e" + std::to_string(tag) + "_", t, "launch", "1.0", {}};
  const size_t base = telemetry::write_line_json(line).size();
  if (bytes > base) line.n.append(bytes - base, 'x');
  return line;
}

// `count` lines of `bytes` each at `t`, told apart by their tags.
inline std::vector<telemetry::Line> sized_lines(size_t count, size_t bytes, uint64_t t = kTestNow) {
  std::vector<telemetry::Line> lines;
  for (size_t i = 0; i < count; ++i) lines.push_back(line_of_size(bytes, t, static_cast<unsigned>(i)));
  return lines;
}

// The ping document in a request target ("/ping?b=..."): the text after
// "b=" as unpadded base64url, decoded by OpenSSL. None when it is not that.
inline std::optional<std::string> ping_document_in(std::string_view target) {
  const size_t at = target.find("b=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string text(target.substr(at + 2));
  if (text.find_first_of("+/=") != std::string::npos) return std::nullopt;
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  const size_t padding = (4 - text.size() % 4) % 4;
  if (padding == 3) return std::nullopt;
  text.append(padding, '=');
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace sonivera::testing
