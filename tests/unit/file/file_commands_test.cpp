/*
 * Runs the file commands on real files in a temporary folder, under the scopes the program's own
 * grant gives the main window. The fixture builds a call with request or write_request, which asks
 * the authority for the command's scopes, and run hands it to the command function. The tests
 * cover refused paths, error texts, round trips of bytes, options, links and folder watching. One
 * of them exchanges files for links on a second thread while the commands run. Results are checked
 * on disk as well as in the answers, because a refused command must also leave no trace.
 */
#include "services/file/file_commands.h"

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "webview_framework/permissions/main_window_grant.h"
#include "webview_framework/permissions/permission_authority.h"

namespace file_service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using framework::Bytes;
using framework::CommandResult;
using framework::InvokeRequest;
using testing_support::TempFolder;

// A documents folder with the editor's files, and the program's real grant over it.
class FileCommands : public ::testing::Test {
 protected:
  // The resolver captures this and reads documents whenever the authority asks for a folder.
  // Document is the one directory it knows, so grants under other base directories have no folder
  // here.
  FileCommands()
      : documents(root.path / "Documents"),
        authority(permissions::main_window_grant(),
                  [this](base_directories::BaseDirectory directory) -> std::optional<fs::path> {
                    if (directory == base_directories::BaseDirectory::Document) return documents;
                    return std::nullopt;
                  }) {
    fs::create_directories(documents / "TESK Helper/Editing");
    fs::create_directories(documents / ".hidden");
    fs::create_directories(root.path / "outside");
    TempFolder::write(editing() / "report.docx", "document");
    // The lock file's name starts with a dot. The tests below show that it may be asked about and
    // watched, but not read.
    TempFolder::write(editing() / ".~lock.report.docx#", "lock");
    TempFolder::write(documents / ".hidden/doc.txt", "x");
    TempFolder::write(root.path / "outside/secret.txt", "secret");
    // The link lies inside the granted folder and its target outside, so judging the path by its
    // text alone would let it through.
    fs::create_symlink(root.path / "outside/secret.txt", documents / "escape.txt");
  }

  fs::path editing() const { return documents / "TESK Helper/Editing"; }
  std::string docs(const std::string& below) const { return (documents / below).string(); }

  // Authorizes the command for the main window and puts the scopes into the call, as the commands
  // expect. A failed authorization is recorded as a test failure and the call goes on with empty
  // scopes, since a function that returns a value cannot use ASSERT.
  InvokeRequest request(const std::string& command, nlohmann::json args) const {
    const auto scopes = authority.authorize(command, "main");
    EXPECT_TRUE(scopes.has_value()) << scopes.error();
    return InvokeRequest{command, "main", std::move(args), {}, scopes.value_or(permissions::CommandScopes{})};
  }

  // A write has raw bytes as its body, which leaves no room for arguments, so path and options
  // travel as headers. The path is percent-decoded by the command, so a caller must encode any
  // percent sign in it.
  InvokeRequest write_request(const std::string& path, Bytes bytes) const {
    auto call = request("file|write-file", nlohmann::json());
    call.body = std::move(bytes);
    call.headers = {{"path", path}, {"options", "{}"}};
    return call;
  }

  // The commands share one signature and can sit in a table. watch_command also needs a resource
  // table and a sink, so its test calls it directly. A name that is not listed makes at throw,
  // which fails the test.
  CommandResult run(const InvokeRequest& call) {
    using Command = CommandResult (*)(const InvokeRequest&, const permissions::RuntimeFileScope&);
    static const std::map<std::string, Command> commands = {
        {"file|exists", &exists_command},       {"file|mkdir", &mkdir_command},   {"file|read-dir", &read_dir_command},
        {"file|read-file", &read_file_command}, {"file|write-file", &write_file_command}, {"file|remove", &remove_command},
    };
    return commands.at(call.command)(call, runtime);
  }

  // Reads the answer without checking for an error, so a test has to make sure first that the
  // command succeeded. An answer of raw bytes makes std::get throw.
  static nlohmann::json json_of(const CommandResult& result) { return std::get<nlohmann::json>(*result); }

  // The order of these members matters: documents is built from root.path, and the authority's
  // resolver reads documents.
  TempFolder root;
  const fs::path documents;
  permissions::PermissionAuthority authority;
  permissions::RuntimeFileScope runtime;
};

TEST_F(FileCommands, PathsOutsideTheScopeAreRefusedBeforeAnyFileAccess) {
  struct Case {
    const char* command;
    std::string path;
  };
  // The folder itself is refused too, as the grant covers what lies below it. In the last case the
  // two ".." steps lead from TESK Helper to Documents and on to the root, so the path ends in
  // outside/secret.txt.
  const Case cases[] = {
      {"file|exists", (root.path / "outside/secret.txt").string()},
      {"file|exists", docs(".hidden/doc.txt")},
      {"file|exists", documents.string()},
      {"file|read-file", docs("TESK Helper/Editing/.~lock.report.docx#")},
      {"file|read-file", docs("escape.txt")},  // a link is judged by its target
      {"file|read-dir", docs(".hidden")},
      {"file|mkdir", (root.path / "outside/new").string()},
      {"file|remove", (root.path / "outside/secret.txt").string()},
      {"file|remove", docs("TESK Helper/../../outside/secret.txt")},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.command) + " " + entry.path);
    const auto result = run(request(entry.command, {{"path", entry.path}}));
    ASSERT_FALSE(result.has_value());
    // The error repeats the path as the caller wrote it, not the resolved one, so it does not tell
    // where a link leads.
    EXPECT_EQ(result.error(), "forbidden path: " + entry.path);
  }
  // A refusal must come before the work: the secret has not been removed and the new folder has
  // not been made.
  EXPECT_TRUE(fs::exists(root.path / "outside/secret.txt"));
  EXPECT_FALSE(fs::exists(root.path / "outside/new"));

  // Just the leading slash is encoded here. The error shows the path in its decoded form.
  const auto outside_write = run(write_request("%2F" + (root.path / "outside/w.txt").string().substr(1), Bytes{1}));
  ASSERT_FALSE(outside_write.has_value());
  EXPECT_EQ(outside_write.error(), "forbidden path: " + (root.path / "outside/w.txt").string());
  EXPECT_FALSE(fs::exists(root.path / "outside/w.txt"));
}

TEST_F(FileCommands, ExistsAnswersForOfficeLockFilesAndFileUrls) {
  // A missing file is an ordinary answer of false, unlike a forbidden path, which is an error. In
  // the file URL, %20 must be decoded to the space in the folder's name.
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {docs("TESK Helper/Editing/.~lock.report.docx#"), true},
      {docs("TESK Helper/Editing/report.docx"), true},
      {docs("TESK Helper/Editing/missing.docx"), false},
      {"file://" + docs("TESK%20Helper/Editing/report.docx"), true},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.path);
    const auto result = run(request("file|exists", {{"path", entry.path}}));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(json_of(result), entry.exists);
  }
}

TEST_F(FileCommands, FailuresAndArgumentErrorsKeepTheirTexts) {
  TempFolder::write(editing() / "keep.txt", "x");
  struct Case {
    InvokeRequest call;
    std::string expected;
  };
  const std::string folder = docs("TESK Helper/Editing");
  // Without the recursive option, mkdir fails on a folder that exists and remove on one that is
  // not empty. The two write-file cases stop at different points: a JSON object is no body at all,
  // while a list of numbers passes as bytes and fails later for want of a path header.
  const Case cases[] = {
      {request("file|exists", nlohmann::json::object()),
       "invalid args `path` for command `file|exists`: command file|exists missing required key path"},
      {request("file|mkdir", {{"path", folder}}),
       "failed to create directory at path: " + folder + " with error: File exists"},
      {request("file|remove", {{"path", folder}}), "failed to remove path: " + folder + " with error: Directory not empty"},
      {request("file|remove", {{"path", folder + "/gone"}}),
       "failed to get metadata of path: " + folder + "/gone with error: No such file or directory"},
      {request("file|read-dir", {{"path", folder + "/gone"}}),
       "failed to read directory at path: " + folder + "/gone with error: No such file or directory"},
      {request("file|read-file", {{"path", folder + "/gone"}}),
       "failed to open file at path: " + folder + "/gone with error: No such file or directory"},
      {request("file|write-file", nlohmann::json::object()), "unexpected invoke body"},
      {request("file|write-file", nlohmann::json::array({1, 2})), "missing file path"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.expected);
    const auto result = run(entry.call);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), entry.expected);
  }
}

TEST_F(FileCommands, WriteThenReadRoundTripsRawBytes) {
  // The values run from 255 down to 0 and start again, 16 times in 4096 bytes. Every byte value
  // occurs, so a conversion to text on the way would show.
  Bytes binary(4096);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(255 - i % 256);
  const std::string path = docs("TESK Helper/Editing/Résumé (2).bin");
  // The page sends the path through encodeURIComponent.
  const std::string encoded = "%2F" + [&] {
    std::string text;
    // The unsigned type matters, since isalnum is undefined for negative values. "é" is the bytes
    // C3 A9 and becomes "%C3%A9". This loop also escapes characters such as "." and "-", which
    // encodeURIComponent leaves alone, but decoding gives the same path.
    for (const unsigned char c : path.substr(1)) {
      if (std::isalnum(c)) text += static_cast<char>(c);
      else {
        // Room for the percent sign, two hex digits and the closing NUL.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        text += escape;
      }
    }
    return text;
  }();
  const auto written = run(write_request(encoded, binary));
  ASSERT_TRUE(written.has_value()) << written.error();
  // A successful write has nothing to report and answers JSON null.
  EXPECT_EQ(json_of(written), nullptr);

  // Here the path is a normal JSON argument and goes in unencoded. The contents come back as Bytes
  // and not as a JSON list.
  const auto read = run(request("file|read-file", {{"path", path}}));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(std::get<Bytes>(*read), binary);
}

TEST_F(FileCommands, MkdirReadDirAndRemoveFollowTheirOptions) {
  const std::string deep = docs("TESK Helper/Company/C1/Editing");
  EXPECT_TRUE(run(request("file|mkdir", {{"path", deep}, {"options", {{"recursive", true}}}})).has_value());
  // With recursive, a folder that already exists is no error, so the same call works twice.
  EXPECT_TRUE(run(request("file|mkdir", {{"path", deep}, {"options", {{"recursive", true}}}})).has_value());
  TempFolder::write(fs::path(deep) / "f.txt", "x");

  // The list holds direct entries alone: Editing appears, but not the f.txt inside it.
  const auto listed = run(request("file|read-dir", {{"path", docs("TESK Helper/Company/C1")}}));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(json_of(listed), nlohmann::json::parse(R"([{"name":"Editing","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  const auto company = docs("TESK Helper/Company");
  // The folder still contains C1, so a plain remove has to fail and leave it for the recursive
  // one.
  EXPECT_FALSE(run(request("file|remove", {{"path", company}})).has_value());
  EXPECT_TRUE(run(request("file|remove", {{"path", company}, {"options", {{"recursive", true}}}})).has_value());
  EXPECT_FALSE(fs::exists(company));

  // The string "yes" is not taken for true; an option of the wrong type is an error.
  const auto bad_option = run(request("file|mkdir", {{"path", deep}, {"options", {{"recursive", "yes"}}}}));
  ASSERT_FALSE(bad_option.has_value());
  EXPECT_EQ(bad_option.error(),
            "invalid args `recursive` for command `file|mkdir`: invalid type: string \"yes\", expected a boolean");
}

// Another process swaps a checked name for a link to outside and back, as fast as it can, by
// exchanging it with a twin (renameat2 RENAME_EXCHANGE, so the name never goes missing).
class Swapper {
 public:
  // The exchanging is done by a thread that starts with the object. At first the real object is at
  // name; after one exchange it is at twin, after two back at name, and real_at_name keeps track
  // of that. An exchange that fails ends the thread. An empty refill is skipped.
  Swapper(fs::path name, fs::path twin, std::function<void(const fs::path& real)> refill)
      : thread_([this, name = std::move(name), twin = std::move(twin), refill = std::move(refill)] {
          bool real_at_name = true;
          while (!stop_) {
            if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, twin.c_str(), RENAME_EXCHANGE) != 0) return;
            real_at_name = !real_at_name;
            if (refill) refill(real_at_name ? name : twin);
          }
        }) {}
  // Waits for the thread, since destroying a std::thread that is still joinable ends the program.
  // Once this returns, the names no longer move and can be examined.
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, so it is initialized before the new thread first reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The object a command acts on is the object the scope judged: a link swapped in between the two
// never lets a command read, write, list, make or remove anything outside.
TEST_F(FileCommands, ASwappedInLinkNeverLeadsOutside) {
  const fs::path outside = root.path / "outside";
  fs::create_directories(outside / "folder");
  TempFolder::write(outside / "folder/victim.txt", "outside");
  // This name exists in the outside folder alone, so a listing that contains it must have followed
  // the link.
  TempFolder::write(outside / "folder/outside-marker", "outside");
  TempFolder::write(outside / "target.txt", "outside");
  // A real file and a real folder inside, each with a twin that links outside.
  TempFolder::write(documents / "swap.txt", "inside");
  fs::create_symlink(outside / "target.txt", documents / "swap.txt.twin");
  fs::create_directories(documents / "swapdir");
  TempFolder::write(documents / "swapdir/victim.txt", "inside");
  fs::create_directory_symlink(outside / "folder", documents / "swapdir.twin");
  // The remove case deletes victim.txt, and without a new one later tries would find nothing to
  // remove. It runs on the exchanging thread between two exchanges, so the folder it is given
  // remains the real one while it writes.
  const std::function<void(const fs::path&)> refill_victim = [](const fs::path& real) {
    if (!fs::exists(real / "victim.txt")) TempFolder::write(real / "victim.txt", "inside");
  };
  // One sign for each command that changes something: a write would alter the text of target.txt,
  // a remove would take victim.txt and a mkdir would leave the folder new.
  const auto outside_intact = [&] {
    std::ifstream target(outside / "target.txt");
    std::string text((std::istreambuf_iterator<char>(target)), {});
    return text == "outside" && fs::exists(outside / "folder/victim.txt") && !fs::exists(outside / "folder/new");
  };

  struct Case {
    const char* name;
    fs::path swapped;
    std::function<InvokeRequest()> call;
    std::function<bool(const CommandResult&)> leaked;  // the answer shows outside data
  };
  // For commands whose answer carries no file contents. What they might have done outside is
  // checked on disk after the tries.
  const auto never = [](const CommandResult&) { return false; };
  // A refused call is a good outcome, because the link may be in place when the path is judged.
  // What counts is that a successful answer shows inside data. Each try builds its request anew
  // through the function.
  const Case cases[] = {
      {"read-file", documents / "swap.txt", [&] { return request("file|read-file", {{"path", docs("swap.txt")}}); },
       [](const CommandResult& result) {
         return result && std::get<Bytes>(*result) == Bytes{'o', 'u', 't', 's', 'i', 'd', 'e'};
       }},
      {"write-file", documents / "swap.txt", [&] { return write_request(docs("swap.txt"), Bytes{'x'}); }, never},
      {"read-dir", documents / "swapdir", [&] { return request("file|read-dir", {{"path", docs("swapdir")}}); },
       [](const CommandResult& result) {
         if (!result) return false;
         for (const auto& entry : std::get<nlohmann::json>(*result)) {
           if (entry["name"] == "outside-marker") return true;
         }
         return false;
       }},
      {"mkdir", documents / "swapdir", [&] { return request("file|mkdir", {{"path", docs("swapdir/new")}}); }, never},
      {"remove", documents / "swapdir",
       [&] { return request("file|remove", {{"path", docs("swapdir/victim.txt")}}); }, never},
  };
  // The gap between judging a path and using it is short, so many tries are needed for an exchange
  // to fall into it.
  constexpr int kTries = 1500;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const fs::path twin = entry.swapped.string() + ".twin";
    int leaks = 0;
    {
      // The swapper lives in a block of its own, so its thread has ended before the outside files
      // are checked. The refill is meant for the folder; swap.txt gets an empty function.
      Swapper swapper(entry.swapped, twin, entry.swapped.filename() == "swapdir" ? refill_victim : std::function<void(const fs::path&)>());
      for (int i = 0; i < kTries; ++i) {
        if (entry.leaked(run(entry.call()))) ++leaks;
      }
    }
    EXPECT_EQ(leaks, 0);
    EXPECT_TRUE(outside_intact());
    // Put the real object back at its name for the next case.
    if (fs::is_symlink(entry.swapped)) ::renameat2(AT_FDCWD, entry.swapped.c_str(), AT_FDCWD, twin.c_str(), RENAME_EXCHANGE);
  }
}

// A link that stays inside the scope keeps working for every command.
TEST_F(FileCommands, LinksThatStayInsideKeepWorking) {
  // The link and its target both lie in the granted folder, so judging a link by its target lets
  // these calls through.
  fs::create_directory_symlink(editing(), documents / "editing-link");
  const std::string via = docs("editing-link");
  EXPECT_EQ(std::get<Bytes>(*run(request("file|read-file", {{"path", via + "/report.docx"}}))),
            (Bytes{'d', 'o', 'c', 'u', 'm', 'e', 'n', 't'}));
  // Later checks look at the real folder and not at the link, to show that the work was done in
  // the target.
  ASSERT_TRUE(run(write_request(via + "/new.txt", Bytes{'n'})).has_value());
  EXPECT_TRUE(fs::exists(editing() / "new.txt"));
  ASSERT_TRUE(run(request("file|mkdir", {{"path", via + "/sub"}})).has_value());
  EXPECT_TRUE(fs::is_directory(editing() / "sub"));
  EXPECT_EQ(json_of(run(request("file|exists", {{"path", via + "/sub"}}))), true);
  ASSERT_TRUE(run(request("file|read-dir", {{"path", via}})).has_value());
  // remove takes the link itself away, never what it points to.
  ASSERT_TRUE(run(request("file|remove", {{"path", via}})).has_value());
  // fs::exists follows links, but the target is still there, so false means that the link itself
  // is gone. No recursive option was needed, although the folder behind the link is not empty.
  EXPECT_FALSE(fs::exists(documents / "editing-link"));
  EXPECT_TRUE(fs::exists(editing() / "report.docx"));
}

// Collects the messages of a watch so that a test can wait for them. The mutex guards the list,
// since a sink may be called from another thread than the one that waits.
class Received {
 public:
  // The sink holds a plain pointer to this object, which must therefore outlive any watch that can
  // still call it.
  std::optional<FolderWatch::Sink> sink() {
    return [this](const WatchEvent& event) {
      std::lock_guard lock(mutex_);
      messages_.push_back(to_json(event));
      changed_.notify_all();
    };
  }
  // Returns at once if a message is already there, so one that came before the call is not missed.
  // No message in time gives nullopt.
  std::optional<nlohmann::json> first(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return std::nullopt;
    return messages_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> messages_;
};

TEST_F(FileCommands, WatchAnswersARidWhoseCloseEndsTheMessages) {
  framework::ResourceTable resources;
  Received received;
  // Stands in for the page's channel: it accepts one channel text and answers nullopt for anything
  // else, which the command has to turn into an error.
  const SinkFactory make_sink = [&](const nlohmann::json& on_event) -> std::optional<FolderWatch::Sink> {
    if (on_event != "__CHANNEL__:7") return std::nullopt;
    return received.sink();
  };
  const std::string folder = docs("TESK Helper/Editing");

  // One forbidden path refuses the whole call, although the other one is granted, and the error
  // names the path at fault.
  const auto refused = watch_command(
      request("file|watch", {{"paths", {folder, docs(".hidden/sub")}}, {"onEvent", "__CHANNEL__:7"}}), runtime, resources,
      make_sink);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "forbidden path: " + docs(".hidden/sub"));
  const auto no_channel = watch_command(request("file|watch", {{"paths", {folder}}, {"onEvent", 7}}), runtime, resources, make_sink);
  ASSERT_FALSE(no_channel.has_value());

  const auto rid = watch_command(
      request("file|watch",
              {{"paths", {folder}}, {"options", {{"recursive", false}, {"delayMs", 100}}}, {"onEvent", "__CHANNEL__:7"}}),
      runtime, resources, make_sink);
  ASSERT_TRUE(rid.has_value()) << rid.error();
  // The answer is the bare number under which the table holds the watch, and closing that number
  // ends it.
  const auto id = json_of(rid).get<framework::ResourceId>();
  ASSERT_NE(resources.get<WatchResource>(id), nullptr);

  // The lock file may not be read, yet its appearance is reported.
  TempFolder::write(editing() / ".~lock.new.xlsx#", "lock");
  const auto message = received.first(5s);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ((*message)["paths"], nlohmann::json::array({folder + "/.~lock.new.xlsx#"}));
  EXPECT_FALSE(message->contains("attrs"));

  ASSERT_TRUE(resources.close(id));
  // The count is taken after the close, so messages that came before it do not matter. The wait of
  // 300 ms is three times the watch's delay of 100 ms, long enough for a message from a watch that
  // still ran to show up.
  const auto after_close = received.count();
  TempFolder::write(editing() / "later.txt", "x");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(received.count(), after_close);
}

}  // namespace
}  // namespace file_service
