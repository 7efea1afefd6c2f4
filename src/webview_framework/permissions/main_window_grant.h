#pragma once

#include "grant.h"

namespace permissions {

// The grant built into the program: what the page in window "main" may call, and on which
// paths and URLs. Built in code so nothing is read from disk at start-up.
Grant main_window_grant();

}  // namespace permissions
