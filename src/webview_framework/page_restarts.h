#pragma once

#include <chrono>
#include <optional>

namespace framework {

// A page loaded again after its web process ended whose process ends again before it has loaded,
// or within this time after, is taken to fail for good: loading it over and over would only repeat
// the failure. Counted from the load's end, so a slow machine's load takes none of it.
inline constexpr std::chrono::seconds kShortLivedReload{10};

enum class AfterPageEnded { Reload, GiveUp };

// Decides what follows each unexpected end of the page's web process.
class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // The page's process ended at `now`; a Reload answer counts as the reload made then.
  AfterPageEnded on_page_ended(Clock::time_point now);

  // A page finished loading at `now`.
  void on_page_loaded(Clock::time_point now);

 private:
  bool reloading_ = false;                          // reloaded, and not loaded yet
  std::optional<Clock::time_point> reloaded_page_;  // when the page loaded again finished loading
};

}  // namespace framework
