#include "folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "watch_debouncer.h"

namespace file_service {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string joined(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.ends_with('/')) return folder + name;
  return folder + "/" + name;
}

nlohmann::json event_type(std::uint32_t mask) {
  const char* kind = (mask & IN_ISDIR) ? "folder" : "file";
  if (mask & IN_CREATE) return {{"create", {{"kind", kind}}}};
  if (mask & IN_DELETE) return {{"remove", {{"kind", kind}}}};
  if (mask & IN_DELETE_SELF) return {{"remove", {{"kind", "any"}}}};
  if (mask & IN_MOVED_FROM) return {{"modify", {{"kind", "rename"}, {"mode", "from"}}}};
  if (mask & IN_MOVED_TO) return {{"modify", {{"kind", "rename"}, {"mode", "to"}}}};
  if (mask & IN_MOVE_SELF) return {{"modify", {{"kind", "rename"}, {"mode", "any"}}}};
  if (mask & IN_MODIFY) return {{"modify", {{"kind", "data"}, {"mode", "any"}}}};
  if (mask & IN_ATTRIB) return {{"modify", {{"kind", "metadata"}, {"mode", "any"}}}};
  if (mask & IN_CLOSE_WRITE) return {{"access", {{"kind", "close"}, {"mode", "write"}}}};
  return {{"other", nullptr}};
}

}  // namespace

struct FolderWatch::State {
  State(int inotify, int wake, std::chrono::milliseconds delay, Sink sink)
      : inotify_fd(inotify), wake_fd(wake), debouncer(delay), sink(std::move(sink)) {}
  ~State() {
    ::close(inotify_fd);
    ::close(wake_fd);
  }

  // Adds `folder` (and, when recursive, every real folder below it) under the name the page gave.
  std::expected<void, std::string> add(const fs::path& folder, const std::string& given, Recursive recursive) {
    const int wd = ::inotify_add_watch(inotify_fd, folder.c_str(), kEvents);
    if (wd < 0) {
      return std::unexpected("failed to watch path: " + folder.string() + " with error: " + std::strerror(errno));
    }
    watched[wd] = given;
    if (recursive == Recursive::No) return {};
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // Links are not followed, so a recursive watch never leaves the folder it was given.
      if (it->is_directory(error) && !it->is_symlink(error))
        add(it->path(), joined(given, it->path().filename().string()), recursive);
    }
    return {};
  }

  void run(Recursive recursive) {
    std::array<pollfd, 2> fds{pollfd{inotify_fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    while (true) {
      // Woken every quarter of the delay while changes wait, otherwise only by the next change.
      const int timeout = debouncer.empty() ? -1 : static_cast<int>(debouncer.tick().count());
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      const auto now = WatchDebouncer::Clock::now();
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        while (true) {
          const ssize_t got = ::read(inotify_fd, buffer.data(), buffer.size());
          if (got <= 0) break;
          for (ssize_t offset = 0; offset < got;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
            collect(*raw, recursive, now);
          }
        }
      }
      for (const auto& event : debouncer.take_due(now)) deliver(event);
    }
  }

  void collect(const inotify_event& raw, Recursive recursive, WatchDebouncer::Clock::time_point now) {
    if (raw.mask & IN_Q_OVERFLOW) {
      // Changes were lost: tell the page about every watched folder, so it looks again.
      for (const auto& [wd, folder] : watched) debouncer.add({{{"other", {{"kind", "rescan"}}}}, {valid_utf8(folder)}}, now);
      return;
    }
    const auto found = watched.find(raw.wd);
    if (found == watched.end()) return;
    if (raw.mask & IN_IGNORED) {
      watched.erase(found);
      return;
    }
    const std::string name = raw.len > 0 ? std::string(raw.name) : std::string();
    const std::string path = joined(found->second, name);
    if (recursive == Recursive::Yes && (raw.mask & IN_ISDIR) && (raw.mask & (IN_CREATE | IN_MOVED_TO))) {
      (void)add(path, path, recursive);
    }
    WatchEvent event{event_type(raw.mask), {valid_utf8(path)}};
    if (raw.cookie != 0) event.attrs = {{"tracker", raw.cookie}};
    debouncer.add(std::move(event), now);
  }

  void deliver(const WatchEvent& event) {
    std::lock_guard lock(sink_mutex);
    if (stopped) return;
    sink(event);
  }

  const int inotify_fd;
  const int wake_fd;
  std::map<int, std::string> watched;  // watch descriptor -> folder as the page names it
  WatchDebouncer debouncer;

  // Recursive, so the sink itself may stop the watch.
  std::recursive_mutex sink_mutex;
  bool stopped = false;
  Sink sink;
  std::thread thread;
};

std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(const std::vector<fs::path>& folders,
                                                                             Recursive recursive,
                                                                             std::chrono::milliseconds delay, Sink sink) {
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return std::unexpected(std::string("failed to start watching: ") + std::strerror(errno));
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int error_number = errno;
    ::close(inotify);
    return std::unexpected(std::string("failed to start watching: ") + std::strerror(error_number));
  }
  auto state = std::make_shared<State>(inotify, wake, delay, std::move(sink));
  for (const auto& folder : folders) {
    if (auto added = state->add(folder, folder.string(), recursive); !added) return std::unexpected(added.error());
  }
  // The thread holds the state too, so stopping from inside the sink cannot pull it away.
  state->thread = std::thread([state, recursive] { state->run(recursive); });
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

FolderWatch::FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::stop() {
  {
    std::lock_guard lock(state_->sink_mutex);
    if (state_->stopped) return;
    state_->stopped = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(state_->wake_fd, &one, sizeof one);
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    state_->thread.detach();
  } else if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

}  // namespace file_service
