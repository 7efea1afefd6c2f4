/*
 * Keeps the open stores by snapshot path and the clients of each store in memory, and merges them
 * into an encrypted file on save. Initialize has to come first for a path; a client must then be
 * loaded or created before its records can be used. Commands look the store up under the
 * collection mutex, then work under that store's clients mutex or a client's own mutex. Where
 * locks are nested, they are taken in that order: collection, clients, client. Stores and clients
 * are shared pointers, so a command already under way keeps its object alive even if another call
 * replaces it.
 */
#include "services/secure_store/secure_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <limits>
#include <shared_mutex>
#include <system_error>

#include <sodium.h>
#include <sys/stat.h>

#include "services/secure_store/key_derivation.h"
#include "services/secure_store/snapshot_file.h"

namespace secure_store {
namespace {

constexpr std::string_view kNoClientDataText = "error loading client data; no data present";

// One client held in memory. The mutex guards state, so record reads can run side by side while a
// write has the client to itself, without holding up other clients.
struct Client {
    std::shared_mutex mutex;
    ClientState state;
};

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> inner_error(std::string_view inner) {
    return std::unexpected("inner error occurred(" + std::string(inner) + ")");
}

std::unexpected<std::string> snapshot_missing(std::string_view inner) {
    return std::unexpected("snapshot file is missing (" + std::string(inner) + ")");
}

Instant now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // Holds just the part below one second, because the whole seconds have been subtracted first.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return Instant{static_cast<std::uint64_t>(seconds.count()), static_cast<std::uint32_t>(nanoseconds.count())};
}

// Saturates instead of wrapping, so that a huge lifetime means "practically never".
Instant later_by(Instant start, Duration lifetime) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t nanoseconds = std::uint64_t{start.nanoseconds} + lifetime.nanoseconds;
    std::uint64_t carry = nanoseconds / 1'000'000'000;
    nanoseconds %= 1'000'000'000;
    // The second test runs only when the first one passed, so its subtraction cannot wrap. As an
    // example, 10 s 600000000 ns plus 5 s 700000000 ns gives 1300000000 ns, hence a carry of 1 and
    // the result 16 s 300000000 ns.
    if (lifetime.seconds > kMax - start.seconds || carry > kMax - start.seconds - lifetime.seconds) {
        return Instant{kMax, 999'999'999};
    }
    return Instant{start.seconds + lifetime.seconds + carry, static_cast<std::uint32_t>(nanoseconds)};
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    // sodium_bin2hex writes two digits per byte and a terminating zero, so the buffer needs one
    // extra character, which is dropped again afterwards. A 24-byte id takes 49 characters here
    // and returns 48.
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A missing file and a path through a non-folder both mean "no snapshot yet"; anything else is
// left for the read to report.
bool file_exists(const std::filesystem::path& path) {
    struct stat status {};
    // Errors such as a denied permission count as existing. Treating them as "no snapshot" would
    // open an empty store over data that is merely out of reach.
    return ::stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// No exception leaves the store: a lock that cannot be taken gets its own text, anything else
// its description.
template <typename Command>
auto guarded(Command&& command) -> decltype(command()) {
    try {
        return command();
    } catch (const std::system_error&) {
        return fail("acquiring lock failed");
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
}

// The key from the password and the salt, and the snapshot file read with it when there is one.
Opening open_snapshot_with_salt(const std::filesystem::path& snapshot_path, std::string_view password,
                                const Salt& salt) {
    // The key is derived even when there is no snapshot file, since the first save needs it. In
    // that case the state stays empty and no stored data tests the password.
    auto key = derive_snapshot_key(password, salt);
    if (!key) {
        return std::unexpected(key.error());
    }
    OpenedSnapshot opened{std::move(*key), {}};
    if (file_exists(snapshot_path)) {
        auto snapshot = read_snapshot(snapshot_path, opened.key);
        if (!snapshot) {
            return inner_error(snapshot.error());
        }
        opened.state = std::move(*snapshot);
    }
    return opened;
}

// Reads the salt that a store made before and answers the opening under it; nothing when there
// is no salt yet. Runs on its own thread, so it must hold nothing of the store.
std::optional<Opening> open_with_existing_salt(const std::filesystem::path& salt_path,
                                               const std::filesystem::path& snapshot_path, std::string_view password) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(salt_path, error)) {
        // Nothing and an error mean different things to initialize: nothing makes it do the whole
        // opening itself, whereas an unreadable salt further down is an error that it returns as
        // its own answer.
        return std::nullopt;
    }
    auto salt = read_salt(salt_path);
    if (!salt) {
        return std::unexpected(salt.error());
    }
    auto opening = open_snapshot_with_salt(snapshot_path, password, *salt);
    sodium_memzero(salt->data(), salt->size());
    return opening;
}

}  // namespace

// Everything held for one opened path. The path and key are fixed for its lifetime and need no
// lock; a new password means a new OpenStore.
struct SecureStore::OpenStore {
    OpenStore(std::filesystem::path path, SnapshotKey key) : path(std::move(path)), key(std::move(key)) {}

    const std::filesystem::path path;
    const SnapshotKey key;
    // Guards `snapshot` and `clients`. `snapshot` is written only by save, which the collection's
    // mutex serialises.
    std::shared_mutex clients_mutex;
    SnapshotState snapshot;
    std::map<ClientId, std::shared_ptr<Client>> clients;

    // The returned pointer shares ownership, so the lock can be released at once. If create_client
    // replaces the client meanwhile, the caller finishes on the old object, and its changes do not
    // reach the new one.
    std::shared_ptr<Client> find_client(const ClientId& id) {
        std::shared_lock lock(clients_mutex);
        const auto found = clients.find(id);
        return found == clients.end() ? nullptr : found->second;
    }
};

ClientId client_id_of(std::string_view client_name) {
    std::array<std::uint8_t, crypto_auth_hmacsha512_BYTES> mac{};
    crypto_auth_hmacsha512_state state;
    const auto* name = reinterpret_cast<const std::uint8_t*>(client_name.data());
    // The multi-part calls are used because they accept a key of any length, which the name needs.
    // The result depends on nothing but the name, so a client is found again in a snapshot written
    // by an earlier run.
    crypto_auth_hmacsha512_init(&state, name, client_name.size());
    crypto_auth_hmacsha512_update(&state, name, client_name.size());
    crypto_auth_hmacsha512_final(&state, mac.data());
    ClientId id{};
    std::copy_n(mac.begin(), id.size(), id.begin());
    return id;
}

SecureStore::SecureStore(std::filesystem::path salt_path) : salt_path_(std::move(salt_path)) {
    // sodium_init is idempotent and thread-safe; doing it here keeps the first command's
    // random draws from racing the library's own set-up.
    if (sodium_init() < 0) {
        // Every command reports its own failure to reach the random source later on.
    }
}

SecureStore::~SecureStore() = default;

std::expected<std::shared_ptr<SecureStore::OpenStore>, std::string> SecureStore::find_store(
    const std::filesystem::path& snapshot_path) {
    std::lock_guard lock(collection_mutex_);
    const auto found = stores_.find(snapshot_path);
    if (found == stores_.end()) {
        return fail(kNotInitialisedText);
    }
    // Hands out shared ownership, so the caller can work on the store without the collection mutex
    // while initialize puts another one in its place.
    return found->second;
}

std::shared_ptr<PreparedOpening> open_ahead(std::filesystem::path salt_path, std::filesystem::path snapshot_path,
                                            std::string password) {
    // The lambda captures copies because snapshot_path is moved and password is wiped further
    // down, possibly before the thread gets to run. It is mutable so that it can wipe its captured
    // password after the derivation.
    auto work = [salt_path, snapshot_path, password]() mutable {
        auto opening = open_with_existing_salt(salt_path, snapshot_path, password);
        sodium_memzero(password.data(), password.size());
        return opening;
    };
    // The password is passed as a copy: PreparedOpening keeps it to compare with the one given to
    // initialize, and wipes it in its destructor.
    auto prepared = PreparedOpening::start(std::move(snapshot_path), password, std::move(work));
    sodium_memzero(password.data(), password.size());
    return prepared;
}

// Sets ahead_ without a lock, and initialize reads it without one, so this call must be over
// before another thread can reach initialize.
void SecureStore::use_prepared(std::shared_ptr<PreparedOpening> prepared) { ahead_ = std::move(prepared); }

Opening SecureStore::open_snapshot(const std::filesystem::path& snapshot_path, std::string_view password) {
    std::expected<Salt, std::string> salt;
    {
        // Of two racing first starts, the second waits here and then reads the file the first one
        // wrote. The lock ends before the key derivation, so slow derivations do not queue behind
        // each other.
        std::lock_guard lock(salt_mutex_);
        salt = load_or_create_salt(salt_path_);
    }
    if (!salt) {
        return std::unexpected(salt.error());
    }
    auto opening = open_snapshot_with_salt(snapshot_path, password, *salt);
    sodium_memzero(salt->data(), salt->size());
    return opening;
}

std::expected<void, std::string> SecureStore::initialize(const std::filesystem::path& snapshot_path,
                                                         std::string password) {
    return guarded([&]() -> std::expected<void, std::string> {
        std::optional<Opening> opening;
        if (ahead_) {
            // Waits for the prepared work when path and password match. It gives nothing if they
            // differ, if the result was taken before or if no salt existed, and the opening is
            // then done here. A prepared failure counts as a result and is not retried in this
            // call.
            opening = ahead_->take(snapshot_path, password);
        }
        if (!opening) {
            opening = open_snapshot(snapshot_path, password);
        }
        sodium_memzero(password.data(), password.size());
        // The outer optional is filled by now; this tests the expected inside it. Returning here
        // leaves a store already open for the path untouched.
        if (!*opening) {
            return std::unexpected(opening->error());
        }

        // The store is filled before it enters the map, so no other thread sees it half built.
        // Replacing an open store drops its clients along with changes not yet saved; they are not
        // carried over.
        auto store = std::make_shared<OpenStore>(snapshot_path, std::move((*opening)->key));
        store->snapshot = std::move((*opening)->state);
        std::lock_guard lock(collection_mutex_);
        stores_.insert_or_assign(snapshot_path, std::move(store));
        return {};
    });
}

std::expected<void, std::string> SecureStore::load_client(const std::filesystem::path& snapshot_path,
                                                          std::string_view client) {
    return guarded([&]() -> std::expected<void, std::string> {
        auto store = find_store(snapshot_path);
        if (!store) {
            return std::unexpected(store.error());
        }
        const ClientId id = client_id_of(client);
        // Held exclusively from the check to the insertion, so that two simultaneous loads of one
        // client cannot both find it absent.
        std::unique_lock lock((*store)->clients_mutex);
        if ((*store)->clients.contains(id)) {
            return std::unexpected("client with id " + hex_of(id) +
                                   " has already been loaded before, can not be loaded twice");
        }
        const auto saved = (*store)->snapshot.find(id);
        if (saved == (*store)->snapshot.end()) {
            return fail(kNoClientDataText);
        }
        auto loaded = std::make_shared<Client>();
        // A copy, so later record changes stay out of the snapshot until save merges them.
        loaded->state = saved->second;
        (*store)->clients.emplace(id, std::move(loaded));
        return {};
    });
}

std::expected<void, std::string> SecureStore::create_client(const std::filesystem::path& snapshot_path,
                                                            std::string_view client) {
    return guarded([&]() -> std::expected<void, std::string> {
        auto store = find_store(snapshot_path);
        if (!store) {
            return std::unexpected(store.error());
        }
        // The snapshot is not consulted, so a saved client of this name remains there until the
        // next save overwrites it. Once created, the name also counts as loaded, and load_client
        // refuses it.
        auto created = std::make_shared<Client>();
        created->state.store.created_at = now();
        std::unique_lock lock((*store)->clients_mutex);
        (*store)->clients.insert_or_assign(client_id_of(client), std::move(created));
        return {};
    });
}

std::expected<std::optional<Bytes>, std::string> SecureStore::get_record(const std::filesystem::path& snapshot_path,
                                                                         std::string_view client,
                                                                         std::string_view key) {
    return guarded([&]() -> std::expected<std::optional<Bytes>, std::string> {
        auto store = find_store(snapshot_path);
        if (!store) {
            return std::unexpected(store.error());
        }
        const auto loaded = (*store)->find_client(client_id_of(client));
        if (!loaded) {
            return fail(kNoClientDataText);
        }
        std::shared_lock lock(loaded->mutex);
        const auto& records = loaded->state.store.records;
        const auto found = records.find(bytes_of(key));
        if (found == records.end()) {
            return std::nullopt;
        }
        const Record& record = found->second;
        // A record is gone from the very instant of its expiry, not just after it. It is hidden
        // but not erased, because the shared lock allows no change to the map.
        if (record.expiry && *record.expiry <= now()) {
            return std::nullopt;
        }
        return record.value;
    });
}

std::expected<std::optional<Bytes>, std::string> SecureStore::save_record(const std::filesystem::path& snapshot_path,
                                                                          std::string_view client,
                                                                          std::string_view key,
                                                                          std::span<const std::uint8_t> value,
                                                                          std::optional<Duration> lifetime) {
    return guarded([&]() -> std::expected<std::optional<Bytes>, std::string> {
        auto store = find_store(snapshot_path);
        if (!store) {
            return std::unexpected(store.error());
        }
        const auto loaded = (*store)->find_client(client_id_of(client));
        if (!loaded) {
            return fail(kNoClientDataText);
        }
        Record record{Bytes(value.begin(), value.end()), std::nullopt};
        if (lifetime) {
            // A lifetime of zero sets the expiry to the current instant, which get_record already
            // treats as expired. Without a lifetime the new record never expires, even if the one
            // it replaces had an expiry.
            record.expiry = later_by(now(), *lifetime);
        }
        std::unique_lock lock(loaded->mutex);
        auto& records = loaded->state.store.records;
        std::optional<Bytes> previous;
        if (const auto found = records.find(bytes_of(key)); found != records.end()) {
            // Moved out before the record is overwritten, under the same exclusive lock, so the
            // answer is exactly the value this call replaced. Its expiry is not looked at.
            previous = std::move(found->second.value);
        }
        records.insert_or_assign(bytes_of(key), std::move(record));
        return previous;
    });
}

std::expected<void, std::string> SecureStore::save(const std::filesystem::path& snapshot_path) {
    return guarded([&]() -> std::expected<void, std::string> {
        // Held until the file is written, so saves run one after another. Commands that need to
        // look up a store, and the last step of initialize, wait for that time too.
        std::lock_guard collection_lock(collection_mutex_);
        const auto found = stores_.find(snapshot_path);
        if (found == stores_.end()) {
            return {};
        }
        OpenStore& store = *found->second;

        if (!file_exists(snapshot_path)) {
            const std::filesystem::path parent = snapshot_path.parent_path();
            // A bare file name such as "data.bin" has no parent part and is refused while the file
            // does not exist.
            if (parent.empty()) {
                return snapshot_missing("Parent directory of snapshot file does not exist");
            }
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            if (error) {
                return snapshot_missing("Could not create snapshot file");
            }
        }

        {
            std::unique_lock clients_lock(store.clients_mutex);
            for (const auto& [id, client] : store.clients) {
                std::shared_lock client_lock(client->mutex);
                // Clients are merged into the snapshot, which keeps saved clients that were never
                // loaded. With A and B in the file and just A loaded, the save writes the new A
                // and the old B. The client's shared lock keeps save_record from changing the
                // state during the copy.
                store.snapshot.insert_or_assign(id, client->state);
            }
        }
        // The clients mutex is already released, so record work on stores found earlier can go on
        // during the write. The snapshot stays unchanged meanwhile, because it is modified only in
        // the step above, under the collection mutex.
        auto written = write_snapshot(snapshot_path, store.snapshot, store.key);
        if (!written) {
            return inner_error(written.error());
        }
        return {};
    });
}

}  // namespace secure_store
