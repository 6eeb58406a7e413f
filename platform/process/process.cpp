#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;

struct PipeEnds {
  Pipe read;
  int write = -1;
};

// Both ends close on exec, so a child started by another thread meanwhile
// holds neither. Ends below 3 are moved up: setting up a child's standard
// descriptors would overwrite them (a parent started with one closed).
Result<PipeEnds> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::last_os();
  for (int& fd : fds) {
    if (fd >= 3) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    fd = moved;
    if (moved < 0) {
      ::close(fds[0] >= 0 ? fds[0] : fds[1]);
      return Error::os(error);
    }
  }
  return PipeEnds{Pipe(fds[0]), fds[1]};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    for (int fd : write_ends)
      if (fd >= 0) ::close(fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int write_ends[2] = {-1, -1};
};

struct Spawned {
  pid_t pid;
  Pipe out;
  Pipe err;
};

Result<Spawned> spawn(const Command& command) {
  SpawnSetup setup;
  Pipe pipes[2];
  const Output modes[2] = {command.out, command.err};
  for (int i = 0; i < 2; ++i) {
    if (modes[i] != Output::pipe) continue;
    auto ends = make_pipe();
    if (!ends) return std::move(ends).error();
    pipes[i] = std::move(ends->read);
    setup.write_ends[i] = ends->write;
  }

  int rc = ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  for (int i = 0; i < 2 && rc == 0; ++i) {
    const int target = i + 1;
    rc = modes[i] == Output::pipe
             ? ::posix_spawn_file_actions_adddup2(&setup.actions, setup.write_ends[i], target)
             : ::posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened without close-on-exec (by us or by a library) stay
  // out of the child: it must not keep another child's pipe open, nor the
  // agent mode's standard output.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Its own process group, so that one kill ends what it started too; no
  // blocked or ignored signals inherited from our threads.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(&setup.attributes,
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (rc != 0) return Error::os(rc);

  std::string program = command.program.string();
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(program.data());
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return Error::os(rc);
  return Spawned{pid, std::move(pipes[0]), std::move(pipes[1])};
}

// Retries a wait interrupted by a signal.
pid_t wait_for(pid_t pid, int& status) {
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  char digits[16];
  const bool hex = status.kind == ExitStatus::Kind::exited && (status.value & 0x80000000u) != 0;
  const auto end = std::to_chars(digits, digits + sizeof digits, status.value, hex ? 16 : 10).ptr;
  std::string text = status.kind == ExitStatus::Kind::exited ? "exit code: " : "signal: ";
  if (hex) text += "0x";
  return text.append(digits, end);
}

Result<size_t> Pipe::read(std::span<char> buffer) {
  if (!fd_) return Error::os(EBADF);
  return sonivera::read_some(fd_.get(), std::as_writable_bytes(buffer));
}

std::string Pipe::read_to_end() {
  std::string text;
  char buffer[8192];
  for (;;) {
    auto n = read(buffer);
    if (!n || *n == 0) return text;
    text.append(buffer, *n);
  }
}

void Pipe::close() { fd_ = sonivera::UniqueFd(); }

Result<Process> Process::start(const Command& command) {
  auto spawned = spawn(command);
  if (!spawned) return std::move(spawned).error();
  return Process(spawned->pid, std::move(spawned->out), std::move(spawned->err));
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(other.status_),
      reaped_(other.reaped_) {
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = other.pid_;
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    status_ = other.status_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() { end(); }

void Process::end() {
  if (pid_ < 0 || reaped_) return;
  (void)kill();
  (void)wait();
}

Status Process::kill() {
  // Once reaped, the group's number may belong to someone else.
  if (pid_ < 0 || reaped_) return {};
  if (::kill(-pid_, SIGKILL) != 0) return Error::last_os();
  return {};
}

Result<ExitStatus> Process::wait() {
  if (status_) return *status_;
  if (pid_ < 0) return Error::os(ECHILD);
  int status = 0;
  if (wait_for(pid_, status) < 0) {
    const int error = errno;
    if (error == ECHILD) reaped_ = true;  // nothing left to wait for or to kill
    return Error::os(error);
  }
  reaped_ = true;
  status_ = WIFSIGNALED(status) ? ExitStatus::signalled(static_cast<uint32_t>(WTERMSIG(status)))
                                : ExitStatus::exited(static_cast<uint32_t>(WEXITSTATUS(status)));
  return *status_;
}

Status start_detached(const Command& command) {
  Command quiet = command;
  quiet.out = Output::discard;
  quiet.err = Output::discard;
  auto spawned = spawn(quiet);
  if (!spawned) return std::move(spawned).error();
  const pid_t pid = spawned->pid;
  try {
    std::thread([pid] {
      int status;
      wait_for(pid, status);
    }).detach();
  } catch (const std::system_error&) {
    // The child runs all the same; it stays a zombie until we exit.
  }
  return {};
}

}  // namespace platform
