#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace secure_store::testing {

inline constexpr const char* kAgeCli = "/usr/bin/age";

struct AgeCliRun {
    int exit_code = -1;
    std::string terminal_output;
};

bool age_cli_available();

// Runs the age command-line tool on a pseudo-terminal, since it reads passphrases only from a
// terminal, and types `passphrase` at every prompt. Gives up (killing it) after a minute.
AgeCliRun run_age_cli(const std::vector<std::string>& arguments, std::string_view passphrase);

}  // namespace secure_store::testing
