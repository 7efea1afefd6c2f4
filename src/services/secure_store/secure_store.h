#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/secure_store/bytes.h"
#include "services/secure_store/prepared_opening.h"
#include "services/secure_store/store_state.h"

namespace secure_store {

// The failure of every command but initialize and save on a path with no open store.
inline constexpr std::string_view kNotInitialisedText = "secure store is not initialised for this snapshot path";

// The secure store service: named clients with small record stores, kept in memory per
// snapshot path and written as one encrypted snapshot file by `save`. One instance per process;
// every method may be called from any thread. Failures carry the exact text for the page.
class SecureStore {
public:
    // `salt_path` is read, or made on first use, by every initialize.
    explicit SecureStore(std::filesystem::path salt_path);
    ~SecureStore();
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    // Hands over an opening started ahead (see `open_ahead`), for the first initialize of its
    // path and password to take. Called before any initialize.
    void use_prepared(std::shared_ptr<PreparedOpening> prepared);

    // Derives the snapshot key from `password` and the salt (Argon2id; the password's bytes are
    // wiped once it is done), reads the snapshot file when there is one, and opens the store for
    // the path, replacing any store opened there before. Takes about a second when a file is read,
    // unless `open_ahead` prepared it.
    std::expected<void, std::string> initialize(const std::filesystem::path& snapshot_path, std::string password);

    // Loads a client from the snapshot read at initialize.
    std::expected<void, std::string> load_client(const std::filesystem::path& snapshot_path, std::string_view client);

    // Starts an empty client, replacing a loaded client of the same name.
    std::expected<void, std::string> create_client(const std::filesystem::path& snapshot_path,
                                                   std::string_view client);

    // The record's value, or nothing when it is absent or expired.
    std::expected<std::optional<Bytes>, std::string> get_record(const std::filesystem::path& snapshot_path,
                                                                std::string_view client, std::string_view key);

    // Stores the record in memory only and answers the value it replaced, if any.
    std::expected<std::optional<Bytes>, std::string> save_record(const std::filesystem::path& snapshot_path,
                                                                 std::string_view client, std::string_view key,
                                                                 std::span<const std::uint8_t> value,
                                                                 std::optional<Duration> lifetime = std::nullopt);

    // Writes the snapshot file of the path; does nothing for a path with no open store.
    std::expected<void, std::string> save(const std::filesystem::path& snapshot_path);

private:
    struct OpenStore;

    std::expected<std::shared_ptr<OpenStore>, std::string> find_store(const std::filesystem::path& snapshot_path);
    Opening open_snapshot(const std::filesystem::path& snapshot_path, std::string_view password);

    std::filesystem::path salt_path_;
    // Two initializes racing on a first start must not each make a salt of their own.
    std::mutex salt_mutex_;
    std::shared_ptr<PreparedOpening> ahead_;
    std::mutex collection_mutex_;
    std::map<std::filesystem::path, std::shared_ptr<OpenStore>> stores_;
};

// Starts initialize's costly part for `snapshot_path` and `password` under the salt file at
// `salt_path` on a thread of its own. Prepares nothing while there is no salt file: making the
// salt stays initialize's job.
std::shared_ptr<PreparedOpening> open_ahead(std::filesystem::path salt_path, std::filesystem::path snapshot_path,
                                            std::string password);

// The id of a client: the first 24 bytes of HMAC-SHA512 of its name, keyed with the name.
ClientId client_id_of(std::string_view client_name);

}  // namespace secure_store
