/*
 * Exercises SecureStore against real files in a temporary folder: the salt, the encrypted
 * snapshot, and the clients and records held in memory between them. The usual order is
 * initialize, then load_client or create_client, then the record calls, and save to reach the
 * disk; the tests check that order, the error texts for breaking it and what is left on disk after
 * a failure. The last tests cover an opening prepared ahead of initialize, which must change only
 * when the work is done and not what the caller sees.
 */
#include "services/secure_store/secure_store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "test_support.h"

namespace secure_store {
namespace {

using testing::as_bytes;
using testing::entries_of;
using testing::plain;
using testing::read_file;
using testing::write_file;

// 22 characters long; the prepared-opening test relies on this for a wrong password of equal
// length and for a prefix one character shorter.
constexpr std::string_view kPassword = "unit-test-password-22c";
constexpr std::string_view kClient = "tesk-helper";
constexpr std::string_view kKey = "tesk-api-key";
// These texts are compared whole, so a changed word in the store's messages fails the tests.
const std::string kNotInitialised(kNotInitialisedText);
const std::string kNoClientData = "error loading client data; no data present";
const std::string kBadFileKey = "inner error occurred(invalid file failed to decode/decrypt age content BadFileKey)";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// An opening whose record exists nowhere on disk: a store that shows it took the prepared result.
Opening marked_opening(std::string_view value) {
    const std::array<std::uint8_t, kSnapshotKeySize> zeros{};
    auto key = SnapshotKey::from_key(zeros);
    // A failed key becomes a failed Opening, so the store would report it instead of the test
    // crashing.
    if (!key) {
        return std::unexpected(key.error());
    }
    SnapshotState state;
    // Placed straight into the state without going through save_record, so no file or store call
    // is involved.
    state[client_id_of(kClient)].store.records[testing::bytes_of(kKey)] = Record{testing::bytes_of(value), {}};
    return OpenedSnapshot{std::move(*key), std::move(state)};
}

// gtest builds a new fixture for each test, so each starts with a folder of its own and neither
// salt nor snapshot in it, and tests cannot see each other's files.
class SecureStoreTest : public ::testing::Test {
protected:
    std::filesystem::path salt() const { return folder_ / "salt.txt"; }
    std::filesystem::path snapshot() const { return folder_ / "vault.hold"; }

    // What the page does on start: initialize, then load-client or else create-client.
    std::expected<void, std::string> open(SecureStore& store, std::string_view password = kPassword) {
        auto opened = store.initialize(snapshot(), std::string(password));
        if (!opened) {
            return opened;
        }
        // Any load failure leads to create_client, and its text is dropped. A caller that needs to
        // know why loading failed must call load_client itself.
        if (store.load_client(snapshot(), kClient)) {
            return {};
        }
        return store.create_client(snapshot(), kClient);
    }

    // Saves `value` under the API key record from a separate process.
    void save_in_another_process(std::string_view value) {
        // The arguments go through the shell in single quotes, so a value, path or password
        // containing a single quote would break the command. Other characters, non-ASCII ones
        // included, pass unchanged.
        const std::string command = std::string(SECURE_STORE_TEST_WRITER) + " '" + salt().string() + "' '" +
                                    snapshot().string() + "' '" + std::string(kPassword) + "' '" +
                                    std::string(kKey) + "' '" + std::string(value) + "'";
        const int status = std::system(command.c_str());
        // The returned value is a wait status, so the exit code has to be extracted. A failure
        // here leaves only this helper; the calling test carries on and fails at its own checks.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }

    // The API key record as a fresh load of the client shows it, or the failure on the way.
    std::string stored_key(SecureStore& store, const std::filesystem::path& path) {
        // Works once per initialize for a given client, because a second load is refused and its
        // error text would come back in place of the value.
        if (auto loaded = store.load_client(path, kClient); !loaded) {
            return loaded.error();
        }
        auto record = store.get_record(path, kClient, kKey);
        // Two levels: the outer result says whether the store could look, the inner one whether
        // the record exists.
        if (!record || !record->has_value()) {
            return "no record";
        }
        const auto& value = **record;
        return std::string(value.begin(), value.end());
    }

    testing::TemporaryFolder folder_;
};

TEST_F(SecureStoreTest, FirstStartMakesASaltAndNoSnapshot) {
    SecureStore store(salt());
    ASSERT_TRUE(store.initialize(snapshot(), std::string(kPassword)).has_value());
    EXPECT_EQ(read_file(salt()).size(), 32u);
    // Only the salt is on disk at this point; the snapshot appears with the first save.
    EXPECT_EQ(entries_of(folder_.path()), std::vector<std::string>{"salt.txt"});

    // A missing snapshot is no error for initialize, but it holds no client, so loading fails and
    // creating is the way on.
    EXPECT_EQ(store.load_client(snapshot(), kClient).error(), kNoClientData);
    ASSERT_TRUE(store.create_client(snapshot(), kClient).has_value());
    auto record = store.get_record(snapshot(), kClient, kKey);
    ASSERT_TRUE(record.has_value());
    // An unknown record in a known client is a successful answer with nothing in it, unlike an
    // unknown client, which is an error.
    EXPECT_FALSE(record->has_value());
}

TEST_F(SecureStoreTest, ARecordSavedByAnotherProcessIsReadBack) {
    // The multi-byte characters would show up any step that treats the value as something other
    // than plain bytes.
    const std::string value = "key-ünïcödé-✓";
    save_in_another_process(value);
    const auto salt_bytes = read_file(salt());
    EXPECT_EQ(entries_of(folder_.path()), (std::vector<std::string>{"salt.txt", "vault.hold"}));

    SecureStore store(salt());
    ASSERT_TRUE(store.initialize(snapshot(), std::string(kPassword)).has_value());
    ASSERT_TRUE(store.load_client(snapshot(), kClient).has_value());
    auto record = store.get_record(snapshot(), kClient, kKey);
    ASSERT_TRUE(record.has_value() && record->has_value());
    EXPECT_EQ(plain(**record), bytes(value));
    // The salt must stay as it was, since the key derived from it is what opens the snapshot.
    EXPECT_EQ(read_file(salt()), salt_bytes);
}

TEST_F(SecureStoreTest, WrongPasswordOrSaltFailsAndTouchesNothing) {
    save_in_another_process("the-key");
    const auto salt_before = read_file(salt());
    const auto snapshot_before = read_file(snapshot());
    const auto modified_before = std::filesystem::last_write_time(snapshot());

    SecureStore store(salt());
    // After this failure the store stays closed, which is why the calls below answer that it is
    // not initialised.
    EXPECT_EQ(store.initialize(snapshot(), "another-password-22chr").error(), kBadFileKey);
    EXPECT_EQ(store.load_client(snapshot(), kClient).error(), kNotInitialised);
    EXPECT_EQ(store.create_client(snapshot(), kClient).error(), kNotInitialised);
    EXPECT_EQ(store.get_record(snapshot(), kClient, kKey).error(), kNotInitialised);
    EXPECT_EQ(store.save_record(snapshot(), kClient, kKey, as_bytes("x")).error(), kNotInitialised);
    // Saving a closed store succeeds without doing anything, so a failed start cannot overwrite a
    // snapshot that the right password would still open.
    EXPECT_TRUE(store.save(snapshot()).has_value());
    EXPECT_EQ(read_file(salt()), salt_before);
    EXPECT_EQ(read_file(snapshot()), snapshot_before);
    // The time of last change also catches a rewrite with identical bytes, which the comparison
    // above would miss.
    EXPECT_EQ(std::filesystem::last_write_time(snapshot()), modified_before);

    // A lost salt is replaced by a new one, under which the old snapshot no longer opens.
    std::filesystem::remove(salt());
    EXPECT_EQ(SecureStore(salt()).initialize(snapshot(), std::string(kPassword)).error(), kBadFileKey);
    EXPECT_EQ(read_file(snapshot()), snapshot_before);
}

TEST_F(SecureStoreTest, RefusesFilesThatAreNotSnapshotsOfThisVersion) {
    // The heads are built with an explicit length of 7 because they contain a zero byte, at which
    // a plain C string would end. Five bytes are the magic and two the version; the rest is filled
    // with 0x41 up to the wanted size.
    auto padded = [](std::string head, std::size_t size) {
        std::vector<std::uint8_t> file(head.begin(), head.end());
        file.resize(size, 0x41);
        return file;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string text;
    } cases[] = {
        {"172 bytes", padded(std::string("PARTI\x03\x00", 7), 172), "inner error occurred(invalid file not a snapshot)"},
        {"other magic", padded(std::string("PARTY\x03\x00", 7), 400), "inner error occurred(invalid file not a snapshot)"},
        {"version 2", padded(std::string("PARTI\x02\x00", 7), 400),
         "inner error occurred(invalid file unsupported version: expected [3, 0], found [2, 0])"},
        {"not age inside", padded(std::string("PARTI\x03\x00", 7), 400),
         "inner error occurred(invalid file failed to decode/decrypt age content UnknownFormat)"},
    };
    SecureStore store(salt());
    for (const auto& c : cases) {
        write_file(snapshot(), c.file);
        EXPECT_EQ(store.initialize(snapshot(), std::string(kPassword)).error(), c.text) << c.name;
        // A refused file must be left exactly as found, as it may be something other than a
        // snapshot.
        EXPECT_EQ(read_file(snapshot()), c.file) << c.name;
    }
    std::filesystem::remove(snapshot());
    // A folder in the snapshot's place can be opened but not read, which gives the system's own
    // error text rather than a format error.
    std::filesystem::create_directory(snapshot());
    EXPECT_EQ(store.initialize(snapshot(), std::string(kPassword)).error(),
              "inner error occurred(I/O error: Is a directory)");
}

TEST_F(SecureStoreTest, SavesReplaceTheFileWholeAndKeepEmptyValues) {
    SecureStore store(salt());
    ASSERT_TRUE(open(store).has_value());
    ASSERT_TRUE(store.save_record(snapshot(), kClient, kKey, as_bytes("first")).has_value());
    ASSERT_TRUE(store.save(snapshot()).has_value());
    const auto first = read_file(snapshot());

    // Clearing the key stores an empty value, which must read back as empty rather than absent.
    auto previous = store.save_record(snapshot(), kClient, kKey, {});
    ASSERT_TRUE(previous.has_value() && previous->has_value());
    EXPECT_EQ(plain(**previous), bytes("first"));
    ASSERT_TRUE(store.save(snapshot()).has_value());
    // Clearing the value must reach the disk, so the file has to differ from the first one.
    EXPECT_NE(read_file(snapshot()), first);
    // No temporary file may remain beside the snapshot after a successful save.
    EXPECT_EQ(entries_of(folder_.path()), (std::vector<std::string>{"salt.txt", "vault.hold"}));

    // A second store reads the file anew, so the empty value is proved to be on disk and not just
    // in the first store's memory.
    SecureStore reopened(salt());
    ASSERT_TRUE(open(reopened).has_value());
    auto record = reopened.get_record(snapshot(), kClient, kKey);
    ASSERT_TRUE(record.has_value() && record->has_value());
    EXPECT_TRUE((*record)->empty());
}

TEST_F(SecureStoreTest, SaveWithoutAnOpenStoreWritesNothing) {
    SecureStore store(salt());
    EXPECT_TRUE(store.save(folder_ / "nested" / "vault.hold").has_value());
    // Not even the missing parent folder may be created, and the constructor alone must not write
    // a salt.
    EXPECT_TRUE(entries_of(folder_.path()).empty());
}

TEST_F(SecureStoreTest, ASecondInitializeDropsWhatWasNotSaved) {
    SecureStore store(salt());
    ASSERT_TRUE(open(store).has_value());
    ASSERT_TRUE(store.save_record(snapshot(), kClient, kKey, as_bytes("unsaved")).has_value());
    ASSERT_TRUE(store.initialize(snapshot(), std::string(kPassword)).has_value());
    // The second initialize discards the client along with its record, so the answer is missing
    // client data and not merely an absent record.
    EXPECT_EQ(store.get_record(snapshot(), kClient, kKey).error(), kNoClientData);
    ASSERT_TRUE(store.create_client(snapshot(), kClient).has_value());
    // A client created again under the same name starts empty and does not regain the unsaved
    // record.
    EXPECT_FALSE(store.get_record(snapshot(), kClient, kKey)->has_value());
}

TEST_F(SecureStoreTest, ClientsLoadOnceAndRecordsExpire) {
    save_in_another_process("stored");
    SecureStore store(salt());
    ASSERT_TRUE(store.initialize(snapshot(), std::string(kPassword)).has_value());
    // The client is in the snapshot, but its records are out of reach until load_client has been
    // called.
    EXPECT_EQ(store.get_record(snapshot(), kClient, kKey).error(), kNoClientData);
    ASSERT_TRUE(store.load_client(snapshot(), kClient).has_value());
    std::string id_hex;
    for (const auto byte : client_id_of(kClient)) {
        // High half first, so a byte of 0x3f becomes "3f"; the error text names the client by this
        // hex form of its id.
        id_hex += "0123456789abcdef"[byte >> 4];
        id_hex += "0123456789abcdef"[byte & 15];
    }
    EXPECT_EQ(store.load_client(snapshot(), kClient).error(),
              "client with id " + id_hex + " has already been loaded before, can not be loaded twice");
    EXPECT_EQ(store.load_client(snapshot(), "other-client").error(), kNoClientData);

    // The lifetime is seconds and nanoseconds. Zero has run out by the next read, so the record
    // counts as absent although it was saved without error.
    ASSERT_TRUE(store.save_record(snapshot(), kClient, "gone", as_bytes("v"), Duration{0, 0}).has_value());
    ASSERT_TRUE(store.save_record(snapshot(), kClient, "kept", as_bytes("v"), Duration{3600, 0}).has_value());
    EXPECT_FALSE(store.get_record(snapshot(), kClient, "gone")->has_value());
    EXPECT_TRUE(store.get_record(snapshot(), kClient, "kept")->has_value());
    // A lifetime past the end of time saturates rather than wrapping into the past.
    ASSERT_TRUE(store.save_record(snapshot(), kClient, "far", as_bytes("v"), Duration{~0ull, 999'999'999}).has_value());
    EXPECT_TRUE(store.get_record(snapshot(), kClient, "far")->has_value());
}

TEST_F(SecureStoreTest, SaveMakesMissingFoldersOrSaysWhyItCannot) {
    SecureStore store(salt());
    // Neither "a" nor "b" exists, so more than one level of folders has to be made.
    const auto nested = folder_ / "a" / "b" / "vault.hold";
    ASSERT_TRUE(store.initialize(nested, std::string(kPassword)).has_value());
    ASSERT_TRUE(store.create_client(nested, kClient).has_value());
    ASSERT_TRUE(store.save(nested).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));

    // A bare file name has no parent folder in its path. Opening it works, as there is nothing to
    // read, but saving is refused rather than writing into the working directory.
    ASSERT_TRUE(store.initialize("vault.hold", std::string(kPassword)).has_value());
    EXPECT_EQ(store.save("vault.hold").error(),
              "snapshot file is missing (Parent directory of snapshot file does not exist)");

    // A plain file stands where a folder is needed, so the folders cannot be made.
    write_file(folder_ / "plain-file", bytes("x"));
    const auto under_file = folder_ / "plain-file" / "sub" / "vault.hold";
    ASSERT_TRUE(store.initialize(under_file, std::string(kPassword)).has_value());
    EXPECT_EQ(store.save(under_file).error(), "snapshot file is missing (Could not create snapshot file)");

    // A rename that fails leaves the temporary file, named after the snapshot, beside it.
    const auto folder_in_the_way = folder_ / "taken";
    // initialize must come before the folder is made: with a folder already in place it would fail
    // itself, and save would then have nothing to do.
    ASSERT_TRUE(store.initialize(folder_in_the_way, std::string(kPassword)).has_value());
    std::filesystem::create_directories(folder_in_the_way / "inside");
    const auto failed = store.save(folder_in_the_way);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("inner error occurred(I/O error: ")) << failed.error();
    bool found_temporary = false;
    for (const auto& name : entries_of(folder_.path())) {
        // "taken." is 6 characters, followed by 12 lowercase hex digits, as in taken.0123456789ab.
        found_temporary |= name.size() == 6 + 12 && name.starts_with("taken.") &&
                           name.find_first_not_of("0123456789abcdef", 6) == std::string::npos;
    }
    EXPECT_TRUE(found_temporary);
}

// A wrong-sized salt is reported and not replaced, unlike a missing one. A new salt would give
// another key, and an existing snapshot could no longer be opened.
TEST_F(SecureStoreTest, ASaltOfTheWrongSizeIsRefusedAndKept) {
    write_file(salt(), bytes("too short"));
    SecureStore store(salt());
    const auto opened = store.initialize(snapshot(), std::string(kPassword));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "could not use salt file " + salt().string() + ": it must hold exactly 32 bytes");
    EXPECT_EQ(read_file(salt()), bytes("too short"));
    // The failure leaves the store closed, so no client can be created under a key that was never
    // derived.
    EXPECT_EQ(store.create_client(snapshot(), kClient).error(), kNotInitialised);
}

// The other tests write and read with the same code and would not notice a change made to both
// sides. This one fails when files already on users' disks could no longer be opened.
TEST_F(SecureStoreTest, OpensTheCommittedSnapshot) {
    // Written once by this store; it pins the key derivation and the whole file layout.
    std::filesystem::copy_file(testing::fixture("vault_fixture.salt"), salt());
    // Works on copies in the temporary folder, which keeps the committed files as they are.
    std::filesystem::copy_file(testing::fixture("vault_fixture.hold"), snapshot());
    SecureStore store(salt());
    ASSERT_TRUE(store.initialize(snapshot(), "fixture-vault-pass-22c").has_value());
    ASSERT_TRUE(store.load_client(snapshot(), kClient).has_value());
    auto record = store.get_record(snapshot(), kClient, kKey);
    ASSERT_TRUE(record.has_value() && record->has_value());
    EXPECT_EQ(plain(**record), bytes("fixture-api-key-0123456789"));
}

TEST_F(SecureStoreTest, OpensASnapshotWhoseAgeLayerTheAgeToolWrote) {
    // Made by typing the raw snapshot key into the age tool as passphrase (work factor 18); its
    // LZ4 block ends in a match on the last byte and an empty literal run, as stored files may.
    std::filesystem::copy_file(testing::fixture("age_tool_vault.salt"), salt());
    std::filesystem::copy_file(testing::fixture("age_tool_vault.hold"), snapshot());
    SecureStore store(salt());
    ASSERT_TRUE(store.initialize(snapshot(), "age-tool-vault-pass-22").has_value());
    ASSERT_TRUE(store.load_client(snapshot(), kClient).has_value());
    auto record = store.get_record(snapshot(), kClient, kKey);
    ASSERT_TRUE(record.has_value() && record->has_value());
    // The value comes out only if the key, age, LZ4 and snapshot layers all agree on bytes that
    // the store's own writer did not seal.
    EXPECT_EQ(plain(**record), bytes("api-key-sealed-by-the-age-tool"));
}

// Each thread keeps to its own key, so it must read back precisely what it just wrote whatever the
// others do to the same client. The snapshot is not saved here; only the state in memory is
// contended.
TEST_F(SecureStoreTest, RecordCommandsOverlapSafely) {
    SecureStore store(salt());
    ASSERT_TRUE(open(store).has_value());
    // Declared after the store, so the threads are joined before the store goes away.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, this, t] {
            const std::string key = "key-" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                const std::string value = std::to_string(i);
                ASSERT_TRUE(store.save_record(snapshot(), kClient, key, as_bytes(value)).has_value());
                auto read = store.get_record(snapshot(), kClient, key);
                ASSERT_TRUE(read.has_value() && read->has_value());
                ASSERT_EQ(plain(**read), bytes(value));
                // Happens five times per thread under the same name, so creating a client that
                // already exists has to succeed too.
                if (i % 100 == 0) {
                    ASSERT_TRUE(store.create_client(snapshot(), "other-" + std::to_string(t)).has_value());
                }
            }
        });
    }
}

TEST_F(SecureStoreTest, OnlyTheFirstInitializeOfThePreparedPathAndPasswordTakesThePreparedOpening) {
    save_in_another_process("on-disk");
    std::atomic<int> runs = 0;
    SecureStore store(salt());
    // The disk holds "on-disk" and the prepared state "prepared", so the value read tells which of
    // the two the store used. The counter outlives the store because it is declared before it.
    store.use_prepared(PreparedOpening::start(snapshot(), std::string(kPassword), [&runs] {
        ++runs;
        return std::optional<Opening>(marked_opening("prepared"));
    }));
    // The order matters. The first three calls do not fit the preparation and must neither use it
    // nor spend it, the fourth takes it, and the fifth repeats the fourth but has to read the disk
    // because the result is handed out once. other.hold does not exist, so it opens empty and the
    // load finds no client.
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string password;
        std::string outcome;
    } calls[] = {
        {"another password of the same length", snapshot(), "another-password-22chr", kBadFileKey},
        {"a prefix of the password", snapshot(), std::string(kPassword.substr(0, 21)), kBadFileKey},
        {"another snapshot", folder_ / "other.hold", std::string(kPassword), kNoClientData},
        {"the prepared path and password", snapshot(), std::string(kPassword), "prepared"},
        {"the same again", snapshot(), std::string(kPassword), "on-disk"},
    };
    for (const auto& call : calls) {
        const auto opened = store.initialize(call.path, call.password);
        // stored_key can load the client again in every round because each successful initialize
        // forgets the clients loaded before.
        EXPECT_EQ(opened ? stored_key(store, call.path) : opened.error(), call.outcome) << call.name;
    }
    // The preparation is run a single time, however many calls were compared with it.
    EXPECT_EQ(runs, 1);
}

TEST_F(SecureStoreTest, AnInitializeArrivingWhileThePreparationRunsWaitsForIt) {
    std::promise<void> release;
    // A shared future can be copied, so the lambda keeps its own and does not depend on this
    // variable.
    std::shared_future<void> released = release.get_future().share();
    SecureStore store(salt());
    store.use_prepared(PreparedOpening::start(snapshot(), std::string(kPassword), [released] {
        released.wait();
        return std::optional<Opening>(marked_opening("prepared"));
    }));
    std::atomic<bool> answered = false;
    std::expected<void, std::string> opened;
    std::jthread page([&] {
        opened = store.initialize(snapshot(), std::string(kPassword));
        answered = true;
    });
    // Gives a store that fails to wait the time to answer early. On a slow machine the thread may
    // not have started yet, which can let such a fault pass but cannot fail a correct store.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
    // Must come before the join, as the thread cannot finish while the preparation is held back.
    release.set_value();
    // The result is an ordinary variable written by the thread; joining first makes it ready to
    // read here.
    page.join();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(stored_key(store, snapshot()), "prepared");
}

TEST_F(SecureStoreTest, AnOpeningAheadReadsTheSnapshotAndLeavesAMissingSaltToInitialize) {
    SecureStore first(salt());
    // Without a salt no key can be derived ahead. The preparation leaves the file alone, and
    // initialize makes the salt as it would on any first start.
    first.use_prepared(open_ahead(salt(), snapshot(), std::string(kPassword)));
    ASSERT_TRUE(open(first).has_value());
    EXPECT_EQ(read_file(salt()).size(), 32u);
    EXPECT_EQ(entries_of(folder_.path()), std::vector<std::string>{"salt.txt"});

    // The salt now exists and the writer process uses it, so the second preparation has both files
    // to work with.
    save_in_another_process("on-disk");
    SecureStore later(salt());
    later.use_prepared(open_ahead(salt(), snapshot(), std::string(kPassword)));
    ASSERT_TRUE(later.initialize(snapshot(), std::string(kPassword)).has_value());
    EXPECT_EQ(stored_key(later, snapshot()), "on-disk");
}

TEST_F(SecureStoreTest, AFailedOpeningAheadAnswersWhatInitializeAnswers) {
    save_in_another_process("on-disk");
    const auto good_salt = read_file(salt());
    const auto good_snapshot = read_file(snapshot());
    // The right size with the wrong content: it passes the size check and fails only when the
    // snapshot is decrypted.
    std::vector<std::uint8_t> other_salt(32, 7);
    // The real snapshot's first 172 bytes, so its magic and version are good and the length alone
    // is at fault.
    std::vector<std::uint8_t> not_a_snapshot(good_snapshot.begin(), good_snapshot.begin() + 172);
    const struct {
        const char* name;
        std::vector<std::uint8_t> salt;
        std::vector<std::uint8_t> snapshot;  // empty: a folder in its place
    } cases[] = {
        {"salt of the wrong size", bytes("too short"), good_snapshot},
        {"another salt", other_salt, good_snapshot},
        {"short snapshot", good_salt, not_a_snapshot},
        {"folder in the snapshot's place", good_salt, {}},
    };
    for (const auto& c : cases) {
        // The previous round may have left a file or a folder here, and remove_all clears either.
        std::filesystem::remove_all(snapshot());
        write_file(salt(), c.salt);
        if (c.snapshot.empty()) {
            std::filesystem::create_directory(snapshot());
        } else {
            write_file(snapshot(), c.snapshot);
        }
        SecureStore ahead(salt());
        ahead.use_prepared(open_ahead(salt(), snapshot(), std::string(kPassword)));
        const auto prepared = ahead.initialize(snapshot(), std::string(kPassword));
        // A store with no preparation does the same work on the same files, which gives the
        // expected error without spelling it out for each case.
        const auto own = SecureStore(salt()).initialize(snapshot(), std::string(kPassword));
        ASSERT_FALSE(prepared.has_value()) << c.name;
        ASSERT_FALSE(own.has_value()) << c.name;
        EXPECT_EQ(prepared.error(), own.error()) << c.name;
        // A failure taken from the preparation must leave the store as closed as one met by
        // initialize itself.
        EXPECT_EQ(ahead.create_client(snapshot(), kClient).error(), kNotInitialised) << c.name;
        // Neither route may replace the salt, even when it is the salt that is wrong.
        EXPECT_EQ(read_file(salt()), c.salt) << c.name;
    }
}

}  // namespace
}  // namespace secure_store
