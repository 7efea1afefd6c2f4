#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace deep_link {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";

// How many links that no page listener took are kept for the page's read; past that the oldest go.
inline constexpr std::size_t kMaxWaitingLinks = 64;

// Hands an event to the page without waiting for it; false when no page listener was there to take it.
using EventSink = std::function<bool(const std::string& event, const nlohmann::json& payload)>;

// The links the program was given: its own command line's and those a second launch forwards.
// Each goes to the page as an event; one that no page listener takes (the page is still starting)
// waits, in order, until the page reads the waiting links. So every link reaches the page once:
// either as an event or in a read, never both.
class DeepLinks {
 public:
  // Takes the process's own command line, then those forwarded before the start, in order: a second
  // launch can hand its link over as soon as the program holds its bus name, before this runs.
  void start(std::vector<std::string> schemes, EventSink sink, const std::vector<std::string>& own_command_line);

  // Takes a command line (program path first) when it is exactly one link of a configured scheme;
  // anything else is ignored without a word. Before the start its link is kept for the start to
  // take (the schemes are known from then on), up to kMaxWaitingLinks: past that the oldest go.
  void take(const std::vector<std::string>& command_line);

  // The links that no listener took, oldest first, or nothing when none wait. They count as read:
  // the next read no longer answers them.
  std::optional<std::vector<std::string>> read_waiting();

 private:
  // A link once started, with mutex_ held: to the page, or waiting when no listener took it.
  void hand_on_locked(const std::string& url);

  // Guards the waiting links and is held while a link's event is handed on, so a reader never sees
  // a link before its event is on its way to the page, and never reads one that a listener took.
  std::mutex mutex_;
  bool started_ = false;
  std::deque<std::string> before_start_;
  std::vector<std::string> schemes_;
  EventSink sink_;
  std::deque<std::string> waiting_;
};

}  // namespace deep_link
