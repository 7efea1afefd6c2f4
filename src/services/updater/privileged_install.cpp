#include "privileged_install.h"

#include <glib.h>
#include <sodium.h>

#include <optional>

#include "child_process.h"
#include "updater_log.h"

namespace updater {
namespace {

constexpr const char* kInstaller = "dpkg";
constexpr const char* kPasswordPrompt = "Enter your password to install the update:";
// sudo reads the password only when it needs one; what it leaves in the pipe would otherwise be
// dpkg's input, and that of the package's scripts, all running as root. So dpkg reads nothing.
const std::string kInstallWithoutInput = std::string("exec ") + kInstaller + " -i \"$1\" </dev/null";

// Wipes the text it holds when it goes, so a password does not linger in freed memory.
class Secret {
 public:
  // A short text lives inside the string object itself and a move copies it, so the moved-from
  // string is wiped too; the whole capacity goes, not only the current size.
  explicit Secret(std::string&& text) : text_(std::move(text)) { wipe(text); }
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  Secret& operator=(Secret&&) = delete;
  ~Secret() { wipe(text_); }
  std::string& text() { return text_; }

 private:
  static void wipe(std::string& text) {
    sodium_memzero(text.data(), text.capacity());
    text.clear();
  }
  std::string text_;
};

// Invalid UTF-8 becomes U+FFFD, surrounding white space goes.
Secret password_text(Secret raw) {
  gchar* valid = g_utf8_make_valid(raw.text().data(), static_cast<gssize>(raw.text().size()));
  Secret decoded{std::string(valid)};
  sodium_memzero(valid, std::char_traits<char>::length(valid));
  g_free(valid);
  auto& text = decoded.text();
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  Secret trimmed{first == std::string::npos ? std::string() : text.substr(first, last - first + 1)};
  return trimmed;
}

// The answer of a password dialog that ended with status 0; nothing when it did not run or was cancelled.
std::optional<Secret> ask_with(const std::vector<std::string>& dialog) {
  auto asked = run_child(dialog, ChildStreams::CaptureOutput);
  if (!asked) return std::nullopt;
  Secret output{std::move(asked->output)};
  if (asked->status != 0) return std::nullopt;
  return password_text(std::move(output));
}

// zenity first; kdialog only when zenity is missing or was cancelled. An empty answer is no password.
std::optional<Secret> ask_password() {
  auto password = ask_with({"zenity", "--password", "--title=Authentication Required", std::string("--text=") + kPasswordPrompt});
  if (!password) {
    auto fallback = ask_with({"kdialog", "--password", kPasswordPrompt});
    if (!fallback || fallback->text().empty()) return std::nullopt;
    return fallback;
  }
  if (password->text().empty()) return std::nullopt;
  return password;
}

}  // namespace

std::expected<void, std::string> install_package(const std::string& path) {
  if (auto pkexec = run_child({"pkexec", kInstaller, "-i", path}, ChildStreams::Inherit); pkexec && pkexec->status == 0) {
    log_debug(std::string("installed ") + kInstaller + " with pkexec");
    return {};
  }

  if (auto password = ask_password()) {
    // Built in place with room for the newline, so no copy of the password is left behind unwiped.
    Secret input{std::string()};
    input.text().reserve(password->text().size() + 1);
    input.text().append(password->text()).push_back('\n');
    auto sudo = run_child({"sudo", "-S", "--", "sh", "-c", kInstallWithoutInput, "sh", path}, ChildStreams::Pipes, input.text());
    if (!sudo) return std::unexpected(sudo.error());
    if (sudo->status == 0) {
      log_debug(std::string("installed ") + kInstaller + " with GUI sudo");
      return {};
    }
  }

  auto sudo = run_child({"sudo", kInstaller, "-i", path}, ChildStreams::Inherit);
  if (!sudo) return std::unexpected(sudo.error());
  if (sudo->status != 0) return std::unexpected("Failed to install package");
  log_debug(std::string("installed ") + kInstaller + " with sudo");
  return {};
}

}  // namespace updater
