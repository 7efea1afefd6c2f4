/*
 * Grants one reload when the page's process ends and refuses another while that load is unfinished
 * or less than kShortLivedReload after it finished; loads that no reload caused leave the state
 * untouched.
 */
#include "page_restarts.h"

namespace framework {

AfterPageEnded PageRestarts::on_page_ended(Clock::time_point now) {
  if (reloading_ || (reloaded_page_ && now - *reloaded_page_ < kShortLivedReload)) return AfterPageEnded::GiveUp;
  reloading_ = true;
  reloaded_page_.reset();
  return AfterPageEnded::Reload;
}

void PageRestarts::on_page_loaded(Clock::time_point now) {
  if (!reloading_) return;
  reloading_ = false;
  reloaded_page_ = now;
}

}  // namespace framework
