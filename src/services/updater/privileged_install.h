#pragma once

#include <expected>
#include <string>

namespace updater {

// Installs the Debian package at `package` with elevated rights, stopping at the first way that works:
// pkexec; then a password asked with zenity (else kdialog) and handed to sudo -S on its
// standard input, with dpkg itself reading from /dev/null; then plain sudo on the program's own
// streams. The password never leaves memory except through that pipe, and only sudo may read it.
std::expected<void, std::string> install_package(const std::string& package);

}  // namespace updater
