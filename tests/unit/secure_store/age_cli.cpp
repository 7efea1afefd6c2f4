/*
 * Drives the age tool as a person at a terminal would: forks it onto a pseudo-terminal, collects
 * what it prints and types the passphrase whenever a further prompt shows up. The loop ends when
 * the terminal closes or the deadline passes, and the child is then reaped for its exit code.
 */
#include "age_cli.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace secure_store::testing {
namespace {

// Counts the word in any letter case; the text is taken by value because it is lowered in place.
std::size_t prompts_in(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t count = 0;
    for (std::size_t at = text.find("passphrase"); at != std::string::npos; at = text.find("passphrase", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

bool age_cli_available() { return ::access(kAgeCli, X_OK) == 0; }

AgeCliRun run_age_cli(const std::vector<std::string>& arguments, std::string_view passphrase) {
    std::vector<std::string> argv_storage{kAgeCli};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The strings are complete before any pointer is taken, since a later insertion could move
    // them and leave argv dangling.
    for (auto& argument : argv_storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        return {};
    }
    if (child == 0) {
        ::execv(kAgeCli, argv.data());
        ::_exit(127);
    }

    AgeCliRun run;
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool timed_out = true;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{terminal, POLLIN, 0};
        // Waits at most a second at a time, so that a silent child cannot hold the loop past the
        // deadline.
        if (::poll(&watch, 1, 1000) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            timed_out = false;  // the child closed the terminal: it has finished
            break;
        }
        run.terminal_output.append(buffer, static_cast<std::size_t>(got));
        // Counts over the whole output rather than the last read, so a prompt split between two
        // reads is still answered, and answered once.
        while (answered < prompts_in(run.terminal_output)) {
            ++answered;
            const std::string line = std::string(passphrase) + "\n";
            if (::write(terminal, line.data(), line.size()) < 0) {
                break;
            }
        }
    }
    if (timed_out) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    // A child ended by a signal, as after the timeout, has no exit code and reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace secure_store::testing
