/*
 * Starts the process by handing control to run, which never returns.
 */
#include "lib/run.h"

namespace helper {
[[noreturn]] void main() { run(); }
}  // namespace helper

int main() { helper::main(); }
