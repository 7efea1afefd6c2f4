/*
 * Watches real temporary folders and checks which changes reach the sink, under which path names,
 * and when. A Collector passes its sink to FolderWatch::start, stores the events it receives under
 * a mutex and wakes the test, which waits for a path or a number of events. Expected events are
 * awaited for up to five seconds, while the absence of an event is shown by letting a short wait
 * run out. The later tests cover stopping, including from within the sink, and a start that fails.
 */
#include "services/file/folder_watch.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace file_service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::checked;
using testing_support::TempFolder;

// Collects the sink's events; every wait ends after a generous timeout so no test can hang.
class Collector {
 public:
  // The returned function keeps a pointer to this collector, so the collector must outlive the
  // watch. The tests declare it first, which means it is destroyed last.
  FolderWatch::Sink sink() {
    return [this](const WatchEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }

  // The predicate is tested before waiting, so an event that arrived earlier counts at once.
  // Returns false if the timeout passes without a match.
  bool wait_for_path(const std::string& path, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return has_path(path); });
  }

  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  // Returns a copy made under the lock, so the caller can inspect it while further events arrive.
  std::vector<WatchEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // The caller must already hold mutex_; locking it again here would be undefined, as a std::mutex
  // is not recursive.
  bool has_path(const std::string& path) const {
    for (const auto& event : events_) {
      for (const auto& each : event.paths) {
        if (each == path) return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchEvent> events_;
};

TEST(FolderWatch, ReportsALockFileMadeByAnotherProcessAfterTheDelay) {
  TempFolder folder;
  Collector collector;
  auto watch = FolderWatch::start({checked(folder.path)}, Recursive::No, 200ms, collector.sink());
  ASSERT_TRUE(watch.has_value()) << watch.error();

  const std::string lock_file = folder / ".~lock.report.docx#";
  // Taken before the command starts, so the change comes later than this moment and a correct
  // delay can only make the measured time longer than 200 ms.
  const auto touched = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("touch '" + lock_file + "'").c_str()), 0);
  ASSERT_TRUE(collector.wait_for_path(lock_file));
  EXPECT_GE(std::chrono::steady_clock::now() - touched, 200ms) << "sent before the change was quiet for the delay";

  ASSERT_EQ(std::system(("rm '" + lock_file + "'").c_str()), 0);
  // What touch does to the file is expected as one merged event, which makes the second event the
  // removal.
  ASSERT_TRUE(collector.wait_for_count(2));
  const auto events = collector.events();
  EXPECT_EQ(events.back().paths, std::vector<std::string>{lock_file});
  EXPECT_EQ(events.back().type, nlohmann::json({{"remove", {{"kind", "file"}}}}));
}

TEST(FolderWatch, ReachesSubfoldersOnlyWhenRecursive) {
  for (const auto recursive : {Recursive::No, Recursive::Yes}) {
    SCOPED_TRACE(recursive == Recursive::Yes ? "recursive" : "flat");
    TempFolder folder;
    fs::create_directory(folder.path / "old");
    Collector collector;
    auto watch = FolderWatch::start({checked(folder.path)}, recursive, 20ms, collector.sink());
    ASSERT_TRUE(watch.has_value()) << watch.error();

    TempFolder::write(folder.path / "old/inner.txt", "x");
    fs::create_directory(folder.path / "new");
    // A folder made after the start is watched too; give the watch a moment to add it.
    ASSERT_TRUE(collector.wait_for_path(folder / "new"));
    TempFolder::write(folder.path / "new/deep.txt", "x");
    // Gives the flat run something it must report, proving that the watch works before the missing
    // subfolder events are judged.
    TempFolder::write(folder.path / "top.txt", "x");
    ASSERT_TRUE(collector.wait_for_path(folder / "top.txt"));

    const bool deep = recursive == Recursive::Yes;
    // A recursive watch gets up to 5 s but returns as soon as the event arrives. A flat one must
    // wait out the full time to show that nothing comes, so it gets 200 ms, ten times the delay.
    EXPECT_EQ(collector.wait_for_path(folder / "old/inner.txt", deep ? 5s : 200ms), deep);
    EXPECT_EQ(collector.wait_for_path(folder / "new/deep.txt", deep ? 5s : 200ms), deep);
  }
}

TEST(FolderWatch, NamesPathsAfterTheFolderAsGiven) {
  TempFolder folder;
  fs::create_directory(folder.path / "real");
  fs::create_directory_symlink(folder.path / "real", folder.path / "alias");
  Collector collector;
  auto watch = FolderWatch::start({checked(folder.path / "alias")}, Recursive::No, 10ms, collector.sink());
  ASSERT_TRUE(watch.has_value()) << watch.error();
  // Written through the real folder while the watch was given the alias: the reported path must
  // still begin with the alias.
  TempFolder::write(folder.path / "real/a.txt", "x");
  EXPECT_TRUE(collector.wait_for_path(folder / "alias/a.txt"));
}

// Watches of one folder share inotify's one watch of it: stopping one leaves the other watching,
// each under the name it was given.
TEST(FolderWatch, WatchesOfOneFolderStayIndependent) {
  TempFolder folder;
  // The alias points back to the folder that contains it, giving the same folder two names.
  fs::create_directory_symlink(folder.path, folder.path / "alias");
  Collector first;
  Collector second;
  auto first_watch = FolderWatch::start({checked(folder.path)}, Recursive::No, 10ms, first.sink());
  auto second_watch = FolderWatch::start({checked(folder.path / "alias")}, Recursive::No, 10ms, second.sink());
  ASSERT_TRUE(first_watch.has_value()) << first_watch.error();
  ASSERT_TRUE(second_watch.has_value()) << second_watch.error();
  TempFolder::write(folder.path / "a.txt", "x");
  EXPECT_TRUE(first.wait_for_path(folder / "a.txt"));
  EXPECT_TRUE(second.wait_for_path(folder / "alias/a.txt"));

  (*first_watch)->stop();
  TempFolder::write(folder.path / "b.txt", "x");
  EXPECT_TRUE(second.wait_for_path(folder / "alias/b.txt"));
  // Checked after the second watch has reported b.txt, so the change is known to have been noticed
  // by then.
  EXPECT_FALSE(first.wait_for_path(folder / "b.txt", 200ms));
}

TEST(FolderWatch, SendsNothingAfterStopReturns) {
  TempFolder folder;
  Collector collector;
  auto watch = FolderWatch::start({checked(folder.path)}, Recursive::No, 50ms, collector.sink());
  ASSERT_TRUE(watch.has_value()) << watch.error();
  TempFolder::write(folder.path / "pending.txt", "x");  // still in the debouncer when we stop
  (*watch)->stop();
  // Compared with the count at the stop and not with zero, since on a slow machine the event may
  // go out before stop is called. The sleep lasts four times the delay.
  const auto at_stop = collector.events().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(collector.events().size(), at_stop);
  (*watch)->stop();  // a second stop is harmless
}

TEST(FolderWatch, TheSinkMayStopItsOwnWatch) {
  TempFolder folder;
  std::unique_ptr<FolderWatch> watch;
  std::mutex mutex;
  std::condition_variable stopped;
  int calls = 0;
  auto started = FolderWatch::start({checked(folder.path)}, Recursive::No, 10ms, [&](const WatchEvent&) {
    std::lock_guard lock(mutex);
    ++calls;
    // Called from inside the sink, so stop must not wait for the very call it is running in.
    watch->stop();
    stopped.notify_all();
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  {
    // The sink uses watch under the same mutex, so it sees the pointer fully set. The files are
    // written only after this.
    std::lock_guard lock(mutex);
    watch = std::move(*started);
  }
  TempFolder::write(folder.path / "a.txt", "x");
  // A second change gives the watch something more to send, so that a stop which failed to take
  // effect would show as a second call.
  TempFolder::write(folder.path / "b.txt", "x");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(stopped.wait_for(lock, 5s, [&] { return calls > 0; }));
  // The sink needs this mutex to count. Were it held during the sleep, a second call would block
  // and go unnoticed.
  lock.unlock();
  std::this_thread::sleep_for(100ms);
  lock.lock();
  EXPECT_EQ(calls, 1);
}

TEST(FolderWatch, AFolderThatCannotBeWatchedFails) {
  TempFolder folder;
  // One folder is fine and the other is missing: the whole start fails, and the error names the
  // missing one.
  const auto watch = FolderWatch::start({checked(folder.path), checked(folder.path / "missing")}, Recursive::No, 10ms, [](const WatchEvent&) {});
  ASSERT_FALSE(watch.has_value());
  EXPECT_EQ(watch.error(), "failed to watch path: " + (folder / "missing") + " with error: No such file or directory");
}

}  // namespace
}  // namespace file_service
