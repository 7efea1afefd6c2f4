#include "detached_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace opener {

namespace {

// The launcher gets default handling of the signals a desktop program relies on, whatever the
// shell does with them.
constexpr int kSignalsReset[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

std::string not_started(const std::string& program, int error) {
  return "Failed to execute child process \u201c" + program + "\u201d (" + std::strerror(error) + ")";
}

// The launcher may live as long as the document it opened, so it is reaped off the caller's
// thread; should no thread be had, the reaping is left to whoever inherits it.
void reap_when_it_ends(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int prepare() {
    if (int failed = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return failed;
    if (int failed = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return failed;
    sigset_t reset;
    sigemptyset(&reset);
    for (const int signal : kSignalsReset) sigaddset(&reset, signal);
    if (int failed = posix_spawnattr_setsigdefault(&attributes_, &reset)) return failed;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

std::expected<void, std::string> spawn_detached(const CommandLine& command_line) {
  if (command_line.empty()) return std::unexpected("empty command line");
  std::vector<char*> argv;
  for (const auto& argument : command_line) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  SpawnSettings settings;
  if (const int failed = settings.prepare()) return std::unexpected(not_started(command_line.front(), failed));
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv.front(), settings.actions(), settings.attributes(), argv.data(), environ);
  if (failed != 0) return std::unexpected(not_started(command_line.front(), failed));
  reap_when_it_ends(pid);
  return {};
}

}  // namespace opener
