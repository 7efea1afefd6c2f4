#pragma once

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/secure_store/snapshot_key.h"
#include "services/secure_store/store_state.h"

namespace secure_store {

// The costly part of initialize: the snapshot key and the snapshot read with it (empty when
// there is no file yet), or the failure text initialize answers.
struct OpenedSnapshot {
    SnapshotKey key;
    SnapshotState state;
};
using Opening = std::expected<OpenedSnapshot, std::string>;

// One opening of a snapshot started before anyone asks for it, so that the start-up's key
// derivation and scrypt step run beside the web view's start instead of after it. Only an
// initialize for the same path with the same password may take the result, and only once;
// every other initialize does the work itself, as without a preparation.
class PreparedOpening {
public:
    // Answers nothing when there was nothing to prepare; initialize then does the work itself.
    using Work = std::function<std::optional<Opening>()>;

    // Runs `work` on a thread of its own at once. The thread holds only what it was given, so
    // it may outlive the store that started it.
    static std::shared_ptr<PreparedOpening> start(std::filesystem::path snapshot_path, std::string password,
                                                  Work work);

    PreparedOpening(std::filesystem::path snapshot_path, std::string password);
    ~PreparedOpening();
    PreparedOpening(const PreparedOpening&) = delete;
    PreparedOpening& operator=(const PreparedOpening&) = delete;

    // For the first initialize that asks for the prepared path and password: waits until the
    // work is done and hands its result over. Anything else gets nothing.
    std::optional<Opening> take(const std::filesystem::path& snapshot_path, std::string_view password);

private:
    void finish(std::optional<Opening> result);
    bool prepared_for(std::string_view password) const;

    const std::filesystem::path snapshot_path_;
    std::string password_;
    std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    bool taken_ = false;
    std::optional<Opening> result_;
};

}  // namespace secure_store
