#include "services/secure_store/prepared_opening.h"

#include <system_error>
#include <thread>
#include <utility>

#include <sodium.h>

namespace secure_store {

std::shared_ptr<PreparedOpening> PreparedOpening::start(std::filesystem::path snapshot_path, std::string password,
                                                        Work work) {
    auto prepared = std::make_shared<PreparedOpening>(std::move(snapshot_path), std::move(password));
    try {
        // Detached: quitting the program must not wait for a derivation nobody needs any more.
        std::thread([prepared, work = std::move(work)] { prepared->finish(work()); }).detach();
    } catch (const std::system_error&) {
        prepared->finish(std::nullopt);
    }
    return prepared;
}

PreparedOpening::PreparedOpening(std::filesystem::path snapshot_path, std::string password)
    : snapshot_path_(std::move(snapshot_path)), password_(std::move(password)) {}

PreparedOpening::~PreparedOpening() { sodium_memzero(password_.data(), password_.size()); }

void PreparedOpening::finish(std::optional<Opening> result) {
    {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        finished_ = true;
    }
    finished_changed_.notify_all();
}

// In constant time, so that the time a wrong password takes to refuse tells nothing about the
// expected one; only the length, which the build fixes, may show.
bool PreparedOpening::prepared_for(std::string_view password) const {
    return password.size() == password_.size() &&
           sodium_memcmp(password.data(), password_.data(), password_.size()) == 0;
}

std::optional<Opening> PreparedOpening::take(const std::filesystem::path& snapshot_path, std::string_view password) {
    if (snapshot_path != snapshot_path_ || !prepared_for(password)) {
        return std::nullopt;
    }
    std::unique_lock lock(mutex_);
    if (taken_) {
        return std::nullopt;
    }
    taken_ = true;
    finished_changed_.wait(lock, [this] { return finished_; });
    return std::exchange(result_, std::nullopt);
}

}  // namespace secure_store
