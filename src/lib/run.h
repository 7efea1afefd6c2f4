#pragma once

namespace helper {

// The whole life of the process: configure, build, run the event loop. Never returns.
[[noreturn]] void run();

}  // namespace helper
