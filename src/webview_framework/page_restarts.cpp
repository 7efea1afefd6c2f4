#include "page_restarts.h"

namespace framework {

AfterPageEnded PageRestarts::on_page_ended(Clock::time_point now) {
  if (reloaded_at_ && now - *reloaded_at_ < kShortLivedReload) return AfterPageEnded::GiveUp;
  reloaded_at_ = now;
  return AfterPageEnded::Reload;
}

}  // namespace framework
