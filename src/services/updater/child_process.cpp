#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace updater {
namespace {

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() { close_both(); }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void close_both() {
    close_end(read);
    close_end(write);
  }
};

std::string system_error(int code) { return std::strerror(code); }

// Writes all of `input`; a child that exits without reading gives EPIPE instead of killing us.
int write_input(int fd, std::string_view input) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int error = 0;
  while (!input.empty()) {
    const ssize_t step = ::write(fd, input.data(), input.size());
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) {
      error = errno;
      break;
    }
    input.remove_prefix(static_cast<std::size_t>(step));
  }
  // Take back a SIGPIPE raised on this thread so it does not fire once unblocked.
  const timespec no_wait{};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

// Reads the given descriptors to their end; what comes from `keep` is returned.
std::string drain(std::vector<int> fds, int keep) {
  // What is read may be a password: the buffer is wiped at the end, and the kept text has room
  // for one buffer so it is not moved (leaving a copy behind) while it grows.
  std::string kept;
  kept.reserve(16384);
  std::array<char, 16384> buffer;
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  std::size_t open = polled.size();
  while (open > 0) {
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& entry : polled) {
      if (entry.fd < 0 || entry.revents == 0) continue;
      const ssize_t got = ::read(entry.fd, buffer.data(), buffer.size());
      if (got > 0) {
        if (entry.fd == keep) kept.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        entry.fd = -1;
        --open;
      }
    }
  }
  sodium_memzero(buffer.data(), buffer.size());
  return kept;
}

}  // namespace

std::expected<ChildExit, std::string> run_child(const std::vector<std::string>& arguments, ChildStreams streams,
                                                std::string_view input) {
  Pipe in, out, err;
  if (streams == ChildStreams::Pipes && !(in.open() && out.open() && err.open())) return std::unexpected(system_error(errno));
  if (streams == ChildStreams::CaptureOutput && !out.open()) return std::unexpected(system_error(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in.read >= 0) posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  if (out.write >= 0) posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  if (err.write >= 0) posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(system_error(spawned));
  Pipe::close_end(in.read);
  Pipe::close_end(out.write);
  Pipe::close_end(err.write);

  int write_error = 0;
  if (streams == ChildStreams::Pipes) {
    write_error = write_input(in.write, input);
    Pipe::close_end(in.write);
  }
  ChildExit result;
  if (streams != ChildStreams::Inherit) {
    std::vector<int> fds{out.read};
    if (err.read >= 0) fds.push_back(err.read);
    std::string output = drain(fds, out.read);
    if (streams == ChildStreams::CaptureOutput) result.output = std::move(output);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (write_error != 0) return std::unexpected(system_error(write_error));
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace updater
