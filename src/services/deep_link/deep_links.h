#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace deep_link {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";

// Hands an event to the page; the deep links never wait for the page to take it.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

// The links the program was given: its own command line's and those a second launch forwards.
// The most recent one stays current for the page; each new one also goes to the page as an event.
class DeepLinks {
 public:
  // From here on command lines are taken; before, a forwarded link is lost.
  void start(std::vector<std::string> schemes, EventSink sink);

  // Takes a command line (program path first) when it is exactly one link of a configured scheme;
  // anything else is ignored without a word.
  void take(const std::vector<std::string>& command_line);

  // The most recent link as a one-element list, or nothing.
  std::optional<std::vector<std::string>> current() const;

 private:
  // Guards the current link and is held while its event is handed on, so a reader never sees a
  // link before its event is on its way to the page.
  mutable std::mutex mutex_;
  bool started_ = false;
  std::vector<std::string> schemes_;
  EventSink sink_;
  std::optional<std::string> current_;
};

}  // namespace deep_link
