// Starting outside programs: the one way the project runs another program
// (ffmpeg, yt-dlp, gio open, xdg-open, curl). A child gets an argument
// vector (never a shell), /dev/null as its input, pipes or /dev/null as its
// outputs, no other descriptor of ours, default signal handling and its own
// process group, so that killing it also ends whatever it started.
//
//   platform::Command command{ffmpeg_path, {"-i", input, output}};
//   command.out = platform::Output::pipe;  // outputs are /dev/null unless piped
//   command.err = platform::Output::pipe;
//   auto child = platform::Process::start(command);
//   if (!child) return std::move(child).error().context("Could not start ffmpeg");
//   platform::Pipe errors = child->take_stderr();  // read it on a thread of its own
//   platform::LineReader lines(child->take_stdout(), platform::InvalidUtf8::end);
//   while (auto line = lines.next())
//     if (cancelled()) { (void)child->kill(); break; }
//   lines.close();
//   auto status = child->wait();  // Result<ExitStatus>
//   if (status && !status->success()) report(platform::exit_status_text(*status));
//
// Programs that are only started and never waited for (opening a file or a
// link) go through start_detached.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_descriptor.h"

namespace platform {

// Where a child's standard output or error goes.
enum class Output { discard, pipe };

struct Command {
  // A path, or a bare name looked up in PATH.
  std::filesystem::path program;
  // The arguments after the program's name, each passed as it is.
  std::vector<std::string> args;
  Output out = Output::discard;
  Output err = Output::discard;
};

// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  uint32_t value = 0;  // the exit code or the signal number

  static ExitStatus exited(uint32_t code) { return {Kind::exited, code}; }
  static ExitStatus signalled(uint32_t signal) { return {Kind::signalled, signal}; }
  // Only an exit code of 0 is success; a signal never is.
  bool success() const { return kind == Kind::exited && value == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// "exit code: N" (in lower-case hexadecimal with "0x" when bit 31 is set, as
// a crash status is written), or "signal: N".
std::string exit_status_text(const ExitStatus& status);

// The read end of a pipe, closed when dropped.
class Pipe {
 public:
  Pipe() = default;
  // Takes ownership of a descriptor.
  explicit Pipe(int fd) : fd_(fd) {}

  bool is_open() const { return static_cast<bool>(fd_); }
  // Reads what is there, at most the buffer's size; 0 at the end.
  sonivera::Result<size_t> read(std::span<char> buffer);
  // Everything up to the end, or up to a read error.
  std::string read_to_end();
  void close();

 private:
  sonivera::UniqueFd fd_;
};

// A running child. Dropping one that was not waited for kills its process
// group and reaps it, so no child outlives its owner by accident. kill and
// wait are not synchronised with each other: an owner that kills from
// another thread keeps the child under its own lock.
class Process {
 public:
  // Fails with the system's error (a missing program: "No such file or
  // directory (os error 2)").
  static sonivera::Result<Process> start(const Command& command);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  // The piped outputs; a closed pipe when the output was discarded or taken.
  Pipe take_stdout() { return std::move(out_); }
  Pipe take_stderr() { return std::move(err_); }

  // Ends the child and everything in its process group at once (SIGKILL).
  // Does nothing once the child was waited for.
  sonivera::Status kill();
  // Blocks until the child has ended; later calls answer the same status.
  sonivera::Result<ExitStatus> wait();

 private:
  Process(pid_t pid, Pipe out, Pipe err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  void end();

  pid_t pid_ = -1;
  Pipe out_;
  Pipe err_;
  std::optional<ExitStatus> status_;
  bool reaped_ = false;
};

// Starts a program that is never waited for, with both outputs discarded
// (a child must not write into the agent's protocol stream); a thread of
// ours reaps it when it ends.
sonivera::Status start_detached(const Command& command);

}  // namespace platform
