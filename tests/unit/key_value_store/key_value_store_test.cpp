/*
 * Runs the store on a real folder, with two callbacks that let the tests watch it: one collects
 * the change events, the other does the real file write and records when it ended. A test loads a
 * path to get a resource id, changes values through that id, and then either saves at once or
 * waits for the auto-save, which comes about 100 ms after the last set. Auto-saves run in the
 * background, so the write record is guarded by a mutex and signalled by a condition variable.
 */
#include "key_value_store.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "atomic_file_write.h"

namespace key_value_store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class KeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/key_value_store_test.XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    data_ = root_ / "app-data";
    store_ = std::make_unique<KeyValueStore>(
        data_, resources_, [this](const json& payload) { changes_.push_back(payload); },
        [this](const fs::path& path, std::string_view bytes) {
          // The write comes before the record, so a test woken by it finds the write finished.
          // Failed attempts are counted as well.
          auto written = write_file_atomically(path, bytes);
          std::lock_guard lock(mutex_);
          writes_.push_back(Clock::now());
          wrote_.notify_all();
          return written;
        });
  }
  void TearDown() override {
    // The store must go before its folder, which it may still write to.
    store_.reset();
    fs::remove_all(root_);
  }

  std::size_t writes() {
    std::lock_guard lock(mutex_);
    return writes_.size();
  }
  // Waits at most `limit` for `count` writes; answers whether they came.
  bool wait_for_writes(std::size_t count, std::chrono::milliseconds limit = 3s) {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock before the first wait, so writes that came earlier are
    // not missed.
    return wrote_.wait_for(lock, limit, [&] { return writes_.size() >= count; });
  }
  Clock::time_point write_time(std::size_t index) {
    std::lock_guard lock(mutex_);
    return writes_.at(index);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  framework::ResourceId load(std::string_view name) {
    auto rid = store_->load(name);
    // ASSERT_TRUE needs a function that returns void, so a failed load is noted here and 0 is
    // returned.
    EXPECT_TRUE(rid) << rid.error();
    return rid.value_or(0);
  }

  fs::path root_;
  fs::path data_;
  framework::ResourceTable resources_;
  // No lock guards this one: the test reads it right after set(), so the event must arrive before
  // set() returns.
  std::vector<json> changes_;
  std::mutex mutex_;
  std::condition_variable wrote_;
  std::vector<Clock::time_point> writes_;
  // Last, so that it is destroyed first: its callbacks use the members above.
  std::unique_ptr<KeyValueStore> store_;
};

TEST_F(KeyValueStoreTest, MissingFileLoadsEmptyAndSaveCreatesFolderAndFile) {
  const auto rid = load("settings.json");
  auto entry = store_->get(rid, "theme");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->value, nullptr);
  EXPECT_FALSE(entry->exists);
  EXPECT_FALSE(fs::exists(data_)) << "nothing is written before a save";

  ASSERT_TRUE(store_->set(rid, "checkedOutFiles", json::array()));
  ASSERT_TRUE(store_->save(rid));
  EXPECT_EQ(read(data_ / "settings.json"), "{\n  \"checkedOutFiles\": []\n}");
  entry = store_->get(rid, "checkedOutFiles");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->exists);
  EXPECT_EQ(entry->value, json::array());
}

TEST_F(KeyValueStoreTest, EveryLoadOfAPathSharesOneStore) {
  fs::create_directories(data_);
  std::ofstream(data_ / "settings.json") << R"({"logLevel": "info"})";
  const auto first = load("settings.json");
  // Changed on disk after the first load: the open store is not read again.
  std::ofstream(data_ / "settings.json") << R"({"logLevel": "error"})";
  const auto second = load("settings.json");
  EXPECT_EQ(first, second);
  // Another spelling of the same path must lead to the open store, not to a second one that would
  // write the same file.
  EXPECT_EQ(load("./settings.json"), first);
  EXPECT_NE(load("files.json"), first);

  EXPECT_EQ(store_->get(second, "logLevel")->value, "info");
  ASSERT_TRUE(store_->set(first, "theme", "dark"));
  EXPECT_EQ(store_->get(second, "theme")->value, "dark");
}

TEST_F(KeyValueStoreTest, MalformedFilesLoadEmptyAndAreReplacedAtTheNextSave) {
  const char* contents[] = {"[1, 2]", "not json", "", "{\"a\": ", "\xff\xfe"};
  fs::create_directories(data_);
  int n = 0;
  for (const char* content : contents) {
    const std::string name = "bad" + std::to_string(n++) + ".json";
    std::ofstream(data_ / name) << content;
    // A file that cannot be parsed is no load error, and the cut-off object that names the key a
    // gives no entry for it either.
    auto rid = store_->load(name);
    ASSERT_TRUE(rid) << content;
    EXPECT_FALSE(store_->get(*rid, "a")->exists) << content;
    ASSERT_TRUE(store_->set(*rid, "fresh", 1));
    ASSERT_TRUE(store_->save(*rid));
    EXPECT_EQ(read(data_ / name), "{\n  \"fresh\": 1\n}");
  }
}

TEST_F(KeyValueStoreTest, UnknownResourceIdIsRefused) {
  const auto rid = load("settings.json");
  EXPECT_EQ(store_->get(rid + 100, "k").error(), "The resource id " + std::to_string(rid + 100) + " is invalid.");
  EXPECT_EQ(store_->set(rid + 100, "k", 1).error(), "The resource id " + std::to_string(rid + 100) + " is invalid.");
  EXPECT_EQ(store_->save(rid + 100).error(), "The resource id " + std::to_string(rid + 100) + " is invalid.");
}

TEST_F(KeyValueStoreTest, FailedSaveKeepsTheChangeForALaterSave) {
  // A plain file where the app data folder should be makes the save fail.
  std::ofstream(data_) << "in the way";
  const auto rid = load("settings.json");
  ASSERT_TRUE(store_->set(rid, "theme", "dark"));
  auto saved = store_->save(rid);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");

  fs::remove(data_);
  // No set came in between, so the value written here is the one the failed save left in memory.
  ASSERT_TRUE(store_->save(rid));
  EXPECT_EQ(read(data_ / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
}

TEST_F(KeyValueStoreTest, SetSendsTheChangeEvent) {
  const auto rid = load("files.json");
  ASSERT_TRUE(store_->set(rid, "checkedOutFiles", json::array({1})));
  ASSERT_EQ(changes_.size(), 1u);
  // The event carries the full path, not the name given to load().
  EXPECT_EQ(changes_[0], (json{{"path", (data_ / "files.json").string()},
                               {"resourceId", rid},
                               {"key", "checkedOutFiles"},
                               {"value", json::array({1})},
                               {"exists", true}}));
}

TEST_F(KeyValueStoreTest, SaveRightAfterASetWritesOnce) {
  const auto rid = load("settings.json");
  ASSERT_TRUE(store_->set(rid, "theme", "dark"));
  ASSERT_TRUE(store_->save(rid));
  // Long enough for the 100 ms auto-save to show up as a second write if it were still pending.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(writes(), 1u) << "the explicit save cancels the auto-save";
}

TEST_F(KeyValueStoreTest, UnsavedSetIsWrittenAboutOneHundredMillisecondsLater) {
  const auto rid = load("settings.json");
  const auto set_at = Clock::now();
  ASSERT_TRUE(store_->set(rid, "theme", "dark"));
  ASSERT_TRUE(wait_for_writes(1));
  const auto delay = write_time(0) - set_at;
  // Measured from before the set to after the write, so the time of the write itself is included.
  EXPECT_GE(delay, 95ms);
  EXPECT_LT(delay, 600ms);
  EXPECT_EQ(read(data_ / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
}

TEST_F(KeyValueStoreTest, BurstOfSetsIsWrittenOnceAfterTheLast) {
  const auto rid = load("settings.json");
  Clock::time_point last_set;
  // The sets fall at about 0, 50 and 100 ms. A wait counted from the first would end near the
  // third set; restarted by each, it ends near 200 ms.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    last_set = Clock::now();
    ASSERT_TRUE(store_->set(rid, "count", i));
  }
  EXPECT_EQ(writes(), 0u) << "each set restarts the wait";
  ASSERT_TRUE(wait_for_writes(1));
  EXPECT_GE(write_time(0) - last_set, 95ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(writes(), 1u);
  EXPECT_EQ(read(data_ / "settings.json"), "{\n  \"count\": 2\n}");
}

TEST_F(KeyValueStoreTest, SaveAllWritesEveryOpenStoreOnce) {
  const auto settings = load("settings.json");
  const auto files = load("files.json");
  ASSERT_TRUE(store_->set(settings, "theme", "dark"));
  ASSERT_TRUE(store_->set(files, "checkedOutFiles", json::array()));
  store_->save_all();
  // Read without waiting, since save_all() must return only after its writes are done.
  EXPECT_EQ(writes(), 2u);
  EXPECT_EQ(read(data_ / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(read(data_ / "files.json"), "{\n  \"checkedOutFiles\": []\n}");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(writes(), 2u) << "pending auto-saves were cancelled";
}

TEST_F(KeyValueStoreTest, ConcurrentLoadsMakeOneStore) {
  std::vector<std::thread> loaders;
  // Sized beforehand, so each thread writes its own element and no lock is needed.
  std::vector<framework::ResourceId> ids(8);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    loaders.emplace_back([&, i] { ids[i] = store_->load("settings.json").value_or(0); });
  }
  for (auto& loader : loaders) loader.join();
  for (const auto id : ids) EXPECT_EQ(id, ids[0]);
}

}  // namespace
}  // namespace key_value_store
