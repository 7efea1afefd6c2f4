/*
 * Lifts the process's open-file allowance as a best effort: an unreadable or already equal limit
 * returns silently, and a refused change is only logged.
 */
#include "descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "logging/log.h"

namespace helper {

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    logging::warn("helper", std::string("could not raise the open-file limit: ") + std::strerror(errno));
  }
}

}  // namespace helper
