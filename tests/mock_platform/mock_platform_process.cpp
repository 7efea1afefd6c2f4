/*
 * Starts a child process with one end of a socket pair as its standard input and output, then
 * exchanges newline-terminated JSON with it. start() hands out an object only after the child's
 * first line has given its port and URL. From then on send() writes one line and reads one line
 * back, so a reply is matched to its instruction by order alone. Bytes that arrive beyond a
 * newline stay in pending_ for the next read. Nothing here locks, so two threads sending at once
 * could take each other's replies.
 */
#include "mock_platform_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace mock_platform {
namespace {

constexpr std::chrono::milliseconds kStartTimeout{20'000};  // HTTPS start makes a key pair.
constexpr std::chrono::milliseconds kReplyTimeout{60'000};  // Building a large archive takes a while.
constexpr std::chrono::milliseconds kStopTimeout{5'000};

// Reads errno when called, so it has to follow the failed system call directly.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<std::unique_ptr<MockPlatformProcess>, std::string> MockPlatformProcess::start(const Options& options) {
  // One socket serves as the child's stdin and stdout, so writes can use MSG_NOSIGNAL.
  int sockets[2];
  // SOCK_CLOEXEC closes both original descriptors in the child, while the copies made by dup2
  // below stay open. If the child inherited our end as well, it would never see the end of its
  // input.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::unexpected(errno_text("socketpair"));

  std::vector<std::string> args{MOCK_PLATFORM_PYTHON, MOCK_PLATFORM_SCRIPT, "--api-key", options.api_key};
  if (options.transport == Transport::Https) args.emplace_back("--https");
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  // posix_spawn returns the error number instead of setting errno, so errno_text() does not fit
  // here.
  if (spawned != 0) {
    ::close(sockets[0]);
    return std::unexpected(std::string("could not start the mock platform: ") + std::strerror(spawned));
  }

  // From here the object owns the pid and the socket, so each early return below also stops the
  // child and closes the channel.
  std::unique_ptr<MockPlatformProcess> process(new MockPlatformProcess(pid, sockets[0]));
  auto line = process->read_line(kStartTimeout);
  if (!line) return std::unexpected("mock platform did not start: " + line.error());
  const auto started = nlohmann::json::parse(*line, nullptr, false);
  // With exceptions turned off, parse() marks bad input as discarded. The raw line goes into the
  // error because it may be the child's own failure text.
  if (started.is_discarded() || !started.contains("port")) return std::unexpected("mock platform said: " + *line);
  process->port_ = started["port"].get<int>();
  process->url_ = started["url"].get<std::string>();
  // started is const, so the key has to be present; a value that is not a string, such as null,
  // leaves cert_path_ empty.
  if (started["cert"].is_string()) process->cert_path_ = started["cert"].get<std::string>();
  return process;
}

MockPlatformProcess::~MockPlatformProcess() {
  // Closing its input ends the child's loop; a child that hangs is killed.
  ::shutdown(channel_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  // waitpid() answers 0 while the child still runs. Any other answer ends the loop, and a child
  // that has exited is reaped by the same call.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(channel_);
}

std::expected<std::string, std::string> MockPlatformProcess::read_line(std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a child that sends its line in small pieces cannot stretch the
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line that is already here is
    // returned even when time is up. With "a\nb" pending, this returns "a" and keeps "b".
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("timed out waiting for the mock platform");
    pollfd waiting{channel_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::unexpected(errno_text("poll"));
    // A timeout or an interrupted poll goes round again, and the check of the time left decides
    // whether to give up.
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::recv(channel_, buffer, sizeof buffer, 0);
    if (got == 0) return std::unexpected("the mock platform exited");
    if (got < 0 && errno != EINTR) return std::unexpected(errno_text("recv"));
    if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<nlohmann::json, std::string> MockPlatformProcess::send(const nlohmann::json& instruction) {
  // dump() escapes line breaks inside strings, so the added newline is the only one and marks the
  // end of the instruction.
  const std::string line = instruction.dump() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    // The socket may take only part of the line, hence the loop. MSG_NOSIGNAL turns a write to an
    // exited child into an error instead of a SIGPIPE that would end the test program.
    const ssize_t wrote = ::send(channel_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("send"));
    }
    sent += static_cast<std::size_t>(wrote);
  }
  auto reply_line = read_line(kReplyTimeout);
  if (!reply_line) return std::unexpected(reply_line.error());
  auto reply = nlohmann::json::parse(*reply_line, nullptr, false);
  if (reply.is_discarded()) return std::unexpected("unreadable reply: " + *reply_line);
  // A reply without "ok" counts as refused, and one without "error" is reported as the whole line.
  if (!reply.value("ok", false)) return std::unexpected(reply.value("error", *reply_line));
  return reply;
}

std::expected<nlohmann::json, std::string> MockPlatformProcess::requests() {
  auto reply = send({{"op", "requests"}});
  if (!reply) return std::unexpected(reply.error());
  return (*reply)["requests"];
}

}  // namespace mock_platform
