#pragma once

#include <chrono>
#include <optional>

namespace framework {

// A page loaded again after its web process ended whose process ends again within this time is
// taken to fail for good: loading it over and over would only repeat the failure.
inline constexpr std::chrono::seconds kShortLivedReload{10};

enum class AfterPageEnded { Reload, GiveUp };

// Decides what follows each unexpected end of the page's web process.
class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // The page's process ended at `now`; a Reload answer counts as the reload made then.
  AfterPageEnded on_page_ended(Clock::time_point now);

 private:
  std::optional<Clock::time_point> reloaded_at_;
};

}  // namespace framework
