/*
 * Watches folders with inotify and reports changes under the names the page gave.
 * FolderWatch::start builds a shared State and adds its folders to the process-wide InotifyHub,
 * whose single thread reads raw events, maps each watch descriptor to its subscribers and feeds
 * their debouncers. Changes that are due then go through State::deliver to the sink. The hub's
 * mutex guards the maps and debouncers, sink_mutex guards `stopped` and the sink. The hub's mutex
 * may be taken while sink_mutex is held, never the other way round.
 */
#include "folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "file_io/no_follow_walk.h"
#include "watch_debouncer.h"

namespace file_service {

namespace fs = std::filesystem;

namespace {

// Every folder is watched with this same set. Adding a folder again to one inotify instance
// replaces its mask, so a differing set would change what other watches of that folder hear.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// An event about the watched folder itself has no name and yields the folder alone. "/" and "a"
// give "/a", "/x" and "a" give "/x/a".
std::string joined(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.ends_with('/')) return folder + name;
  return folder + "/" + name;
}

// The result is an object with one key: IN_CREATE with IN_ISDIR gives {"create": {"kind":
// "folder"}}. The first matching bit decides. Events that inotify sends unasked, such as an
// unmount, end up as "other".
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

std::string watch_failure(const std::string& folder, int error_number) {
  return "failed to watch path: " + folder + " with error: " + std::strerror(error_number);
}

}  // namespace

// Shared between the FolderWatch and the hub, so it outlives whichever lets go first.
struct FolderWatch::State {
  State(Recursive recursive, std::chrono::milliseconds delay, Sink sink)
      : recursive(recursive), debouncer(delay), sink(std::move(sink)) {}

  // The lock is held during the sink call. A stop() on another thread therefore waits for a
  // running call to finish, and later events find `stopped` set.
  void deliver(const WatchEvent& event) {
    std::lock_guard lock(sink_mutex);
    if (stopped) return;
    sink(event);
  }

  const Recursive recursive;
  WatchDebouncer debouncer;  // guarded by the hub's lock

  // Recursive, so the sink itself may stop the watch.
  std::recursive_mutex sink_mutex;
  bool stopped = false;
  Sink sink;
};

namespace {

using State = FolderWatch::State;

// The process's one inotify instance. A folder watched by several watches has one watch
// descriptor (inotify gives one per folder), shared until the last of them lets go.
class InotifyHub {
 public:
  // Creates the hub on first use. A failed attempt leaves `hub` null, so the next call tries
  // again; once it has succeeded, this cannot fail any more.
  static std::expected<InotifyHub*, std::string> shared() {
    static std::mutex mutex;
    static InotifyHub* hub = nullptr;
    std::lock_guard lock(mutex);
    if (hub != nullptr) return hub;
    // Non-blocking, because run() reads until nothing is left while it holds the lock; a blocking
    // read would stall there with the lock taken.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return std::unexpected(std::string("failed to start watching: ") + std::strerror(errno));
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      const int error_number = errno;
      ::close(inotify);
      return std::unexpected(std::string("failed to start watching: ") + std::strerror(error_number));
    }
    // Lives as long as the process: its thread may be mid-delivery when anything else ends.
    hub = new InotifyHub(inotify, wake);
    std::thread([hub = hub] { hub->run(); }).detach();
    return hub;
  }

  // Watches the checked folder through a descriptor opened without following links.
  std::expected<void, std::string> add(const std::shared_ptr<State>& state, const FilePath& folder) {
    const std::string given = folder.given.string();
    auto root = file_io::open_root();
    if (!root) return std::unexpected(watch_failure(given, root.error()));
    auto opened = file_io::open_folder_beneath(root->get(), file_io::components_below_root(folder.target),
                                               file_io::MissingFolders::Fail);
    if (!opened) return std::unexpected(watch_failure(given, opened.error().error));
    // Held across adding and subscribing, so the hub's thread cannot read an event for a
    // descriptor that is not in the map yet.
    std::lock_guard lock(mutex_);
    // This /proc entry leads to the folder already opened, even if its path has been changed
    // since. It is itself a link, which is why IN_DONT_FOLLOW is missing from the call below.
    const std::string through = "/proc/self/fd/" + std::to_string(opened->get());
    const int wd = ::inotify_add_watch(inotify_fd_, through.c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) return std::unexpected(watch_failure(given, errno));
    subscribe(wd, state, given);
    // Runs before `opened` is closed, as the paths below are reached through its /proc entry. The
    // inotify watches themselves belong to the folders and outlast the descriptor.
    if (state->recursive == Recursive::Yes) add_below(state, through, given);
    return {};
  }

  // Also undoes a start that failed halfway. A folder still used by another watch keeps its
  // descriptor; only one left without subscribers is given up. The kernel then sends IN_IGNORED
  // for it, which collect() drops as unknown.
  void remove(State* state) {
    std::lock_guard lock(mutex_);
    for (auto it = watched_.begin(); it != watched_.end();) {
      std::erase_if(it->second, [state](const Subscriber& subscriber) { return subscriber.state.get() == state; });
      if (it->second.empty()) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = watched_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(states_, [state](const std::shared_ptr<State>& held) { return held.get() == state; });
    // Makes the thread compute its poll timeout again without the removed watch.
    wake();
  }

 private:
  struct Subscriber {
    std::shared_ptr<State> state;
    std::string folder;  // as the page names it
  };

  InotifyHub(int inotify, int wake) : inotify_fd_(inotify), wake_fd_(wake) {}

  // Adds to the eventfd's counter, which ends the poll. The result is ignored: a full counter is
  // readable anyway.
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  void subscribe(int wd, const std::shared_ptr<State>& state, const std::string& folder) {
    watched_[wd].push_back({state, folder});
    // One entry per watch, however many folders it has, so that each debouncer is emptied once per
    // round.
    if (std::find(states_.begin(), states_.end(), state) == states_.end()) states_.push_back(state);
  }

  // Every real folder below `folder` (links are not followed, so a recursive watch never
  // leaves the folder it was given). Called with the lock held.
  void add_below(const std::shared_ptr<State>& state, const fs::path& folder, const std::string& given) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // is_directory follows links, so a link to a folder passes that test and has to be ruled out
      // by the second one.
      if (!it->is_directory(error) || it->is_symlink(error)) continue;
      const std::string name = it->path().filename().string();
      add_one(state, it->path(), joined(given, name));
    }
  }

  void add_one(const std::shared_ptr<State>& state, const fs::path& folder, const std::string& given) {
    // The watch is set before the folder is listed, so a subfolder created during the listing
    // still raises an event. A folder that cannot be watched, perhaps deleted meanwhile, is
    // skipped and the rest goes on.
    const int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return;
    subscribe(wd, state, given);
    add_below(state, folder, given);
  }

  void run() {
    std::array<pollfd, 2> fds{pollfd{inotify_fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
    // The alignment is needed because the bytes are read in place as inotify_event.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    while (true) {
      // Woken every quarter of the shortest waiting delay, otherwise only by the next change.
      const int ready = ::poll(fds.data(), fds.size(), next_timeout());
      // An interrupted poll goes on with ready at -1, and the `ready > 0` test below keeps old
      // inotify results from being used.
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        std::uint64_t ignored = 0;
        (void)!::read(wake_fd_, &ignored, sizeof ignored);
      }
      // Holds a reference to each State, so a sink that destroys its own watch does not free the
      // State it is being called from.
      std::vector<std::pair<std::shared_ptr<State>, WatchEvent>> due;
      {
        std::lock_guard lock(mutex_);
        const auto now = WatchDebouncer::Clock::now();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
          while (true) {
            const ssize_t got = ::read(inotify_fd_, buffer.data(), buffer.size());
            if (got <= 0) break;
            for (ssize_t offset = 0; offset < got;) {
              const auto* raw = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
              // Events vary in length: the fixed part is 16 bytes, so one with a 16-byte padded
              // name moves the offset by 32.
              offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
              collect(*raw, now);
            }
          }
        }
        // Every watch is checked in each round, whatever ended the poll. With a delay of 0, a
        // change collected above is due in the same round, as both use the same `now`.
        for (const auto& state : states_) {
          for (auto& event : state->debouncer.take_due(now)) due.emplace_back(state, std::move(event));
        }
      }
      // Outside the lock: a sink may stop its own watch, which takes the lock.
      for (const auto& [state, event] : due) state->deliver(event);
    }
  }

  int next_timeout() {
    std::lock_guard lock(mutex_);
    // -1 lets poll wait without limit when no change is pending. With changes waiting under delays
    // of 2000 ms and 100 ms, the ticks are 500 and 25, and 25 is used.
    int timeout = -1;
    for (const auto& state : states_) {
      if (state->debouncer.empty()) continue;
      const int tick = static_cast<int>(state->debouncer.tick().count());
      if (timeout < 0 || tick < timeout) timeout = tick;
    }
    return timeout;
  }

  void collect(const inotify_event& raw, WatchDebouncer::Clock::time_point now) {
    // Must come before the lookup, because an overflow event carries -1 as its descriptor and
    // would be dropped as unknown.
    if (raw.mask & IN_Q_OVERFLOW) {
      // Changes were lost: tell each watch about every folder it watches, so the page looks again.
      for (const auto& [wd, subscribers] : watched_) {
        for (const auto& subscriber : subscribers)
          subscriber.state->debouncer.add({{{"other", {{"kind", "rescan"}}}}, {valid_utf8(subscriber.folder)}}, now);
      }
      return;
    }
    const auto found = watched_.find(raw.wd);
    if (found == watched_.end()) return;
    // The kernel has already dropped this watch, for instance because the folder was deleted. The
    // State stays in states_, so changes still waiting are delivered.
    if (raw.mask & IN_IGNORED) {
      watched_.erase(found);
      return;
    }
    const std::string name = raw.len > 0 ? std::string(raw.name) : std::string();
    const auto subscribers = found->second;  // adding a new folder below may grow the map
    for (const auto& subscriber : subscribers) {
      const std::string path = joined(subscriber.folder, name);
      // inotify reports only direct children, so a recursive watch has to subscribe to each folder
      // that is created or moved in.
      if (subscriber.state->recursive == Recursive::Yes && (raw.mask & IN_ISDIR) &&
          (raw.mask & (IN_CREATE | IN_MOVED_TO))) {
        add_one(subscriber.state, path, path);
      }
      // Only the reported path is repaired to valid UTF-8; `path` keeps the real bytes for the
      // system calls.
      WatchEvent event{event_type(raw.mask), {valid_utf8(path)}};
      // inotify gives both halves of a rename the same nonzero cookie, so the page can pair "from"
      // with "to".
      if (raw.cookie != 0) event.attrs = {{"tracker", raw.cookie}};
      subscriber.state->debouncer.add(std::move(event), now);
    }
  }

  const int inotify_fd_;
  const int wake_fd_;
  std::mutex mutex_;
  std::map<int, std::vector<Subscriber>> watched_;  // watch descriptor -> the watches of that folder
  std::vector<std::shared_ptr<State>> states_;      // every running watch, for its debouncer
};

}  // namespace

// Either all folders are watched or none: the first failure takes back those already added. The
// hub's thread serves a folder as soon as it is added, so the sink may be called before this
// returns.
std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(const std::vector<FilePath>& folders,
                                                                             Recursive recursive,
                                                                             std::chrono::milliseconds delay, Sink sink) {
  auto hub = InotifyHub::shared();
  if (!hub) return std::unexpected(hub.error());
  auto state = std::make_shared<State>(recursive, delay, std::move(sink));
  for (const auto& folder : folders) {
    if (auto added = (*hub)->add(state, folder); !added) {
      (*hub)->remove(state.get());
      return std::unexpected(added.error());
    }
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

FolderWatch::FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The hub holds its own reference to the State, so without this the sink would go on being called
// after the watch is gone.
FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::stop() {
  {
    std::lock_guard lock(state_->sink_mutex);
    if (state_->stopped) return;
    state_->stopped = true;
  }
  // sink_mutex is released first. When the sink itself calls stop(), deliver() still holds it,
  // which is why the hub must deliver without its own lock.
  if (auto hub = InotifyHub::shared()) (*hub)->remove(state_.get());
}

}  // namespace file_service
