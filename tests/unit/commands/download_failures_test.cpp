// The command's HTTP side: statuses, headers, redirects, TLS, proxies and time limits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "command_fixture.h"

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Archive content shared by most of these tests. Each inner pair starts with a string, so
// nlohmann::json turns the braces into an object, while json::array keeps the outer list an array
// with that one object in it.
const json kOneFile = json::array({{{"name", "a.txt"}, {"data", "A"}}});

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  // A null value removes the variable instead of setting it. The old value is copied into a
  // std::string before the change, because the pointer from getenv may no longer hold once setenv
  // has run. List each name once: restoring runs front to back, so a repeated name would end with
  // the value saved last.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
  }
  // An absent old value means the variable did not exist, so it is removed again rather than left
  // behind as an empty one.
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1); else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Finds a header whatever its spelling in the request. Only the key from the request is lowered,
// so `name` must be given in lower case. The first match wins, and nullopt tells a header that is
// absent from one that is empty.
std::optional<std::string> header(const json& request, const std::string& name) {
  for (const auto& pair : request["headers"]) {
    std::string key = pair[0];
    std::ranges::transform(key, key.begin(), ::tolower);
    if (key == name) return pair[1].get<std::string>();
  }
  return std::nullopt;
}

using DownloadTest = CommandTest;

// The key that run() sends appears here as "Bearer test-key". Checking for exactly one request
// also shows that the command neither probes nor retries before it answers.
TEST_F(DownloadTest, SendsTheThreePlatformHeadersInOrderAndNothingElseOfNote) {
  ASSERT_TRUE(run(serve_zip(kOneFile)));
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  ASSERT_EQ(requests->size(), 1u);
  const json& request = (*requests)[0];
  EXPECT_EQ(request["method"], "GET");

  // Names are kept as they were sent, since header() ignores case. Comparing the whole list pins
  // order, spelling and number together, so one additional header fails the test.
  std::vector<std::string> names;
  for (const auto& pair : request["headers"]) names.push_back(pair[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Authorization", "x-tesk-app-id", "x-tesk-app-version"}));
  EXPECT_EQ(header(request, "authorization"), "Bearer test-key");
  EXPECT_EQ(header(request, "accept"), "*/*");
  EXPECT_EQ(header(request, "x-tesk-app-id"), "tesk-helper");
  EXPECT_EQ(header(request, "x-tesk-app-version"), "2.0.0");
}

// The error holds the code and its registered phrase but not the response body: "Server exploded"
// does not show up in the expected text. A code without a registered phrase, such as 599, gets a
// placeholder instead.
TEST_F(DownloadTest, StatusesOtherThanSuccessAreNamed) {
  struct Case {
    json program;
    const char* expected;
  };
  const Case cases[] = {
      {{{"status", 401}, {"body", "no"}}, "Download failed: 401 Unauthorized"},
      {{{"status", 404}}, "Download failed: 404 Not Found"},
      {{{"status", 500}, {"body", "Server exploded"}}, "Download failed: 500 Internal Server Error"},
      {{{"status", 599}}, "Download failed: 599 <unknown status code>"},
      {{{"status", 302}}, "Download failed: 302 Found"},  // A redirect without Location is not followed.
  };
  for (const Case& c : cases) {
    // The case is const and holds only what differs, so a copy receives the op and path. All
    // rounds program the same path, and the test counts on the newest program answering.
    json instruction = c.program;
    instruction["op"] = "program";
    instruction["path"] = "/status";
    instruct(instruction);
    const auto result = run(platform().url() + "/status");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_FALSE(fs::exists(dest_));
  }
}

// run() takes no key, so the command is called directly here. That the mock server checks the key
// matters to the redirect tests below, which read a 401 as "no key arrived".
TEST_F(DownloadTest, WrongKeyIsRefusedByThePlatform) {
  const auto result =
      helper::commands::download_and_extract_zip(serve_zip(kOneFile), "not-the-key", dest_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download failed: 401 Unauthorized");
}

// A line break inside the key would end the Authorization line and start another header, so
// control characters are refused as a bad argument. The empty request log shows that the check
// comes before any traffic.
TEST_F(DownloadTest, KeyThatWouldAddHeaderLinesIsRefusedBeforeSending) {
  const std::string url = serve_zip(kOneFile);
  // The NUL case needs its explicit length of 2. Built from the literal alone, the string would
  // stop at the NUL and become the valid key "k".
  for (const std::string& key : {std::string("k\r\nX-Injected: 1"), std::string("k\nHost: elsewhere"), std::string("k\0", 2),
                                std::string("k\x7f")}) {
    const auto result = helper::commands::download_and_extract_zip(url, key, dest_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args `authToken` for command `download_and_extract_zip`: "
                              "invalid HTTP header value for header Authorization");
  }
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->empty());
  EXPECT_FALSE(fs::exists(dest_));
}

// The runner passed in only captures its task and runs nothing. In the 404 case nobody runs a
// captured task, so an answer within the time limit proves that the failure did not pass through
// the runner. In the good case the answer can come only after the test has run the task itself.
TEST_F(DownloadTest, OnlyTheUnpackingGoesToTheBlockingRunner) {
  const std::string good = serve_zip(kOneFile);
  instruct({{"op", "program"}, {"path", "/gone"}, {"status", 404}});
  struct Case {
    std::string url;
    bool unpacks;
    helper::commands::ExtractedPaths expected;
  };
  const Case cases[] = {
      {good, true, std::vector<std::string>{"a.txt"}},
      {platform().url() + "/gone", false, std::unexpected(std::string("Download failed: 404 Not Found"))},
  };
  for (const Case& c : cases) {
    // Promises cannot be copied, so the callbacks share them by pointer. This also keeps them
    // alive if an ASSERT leaves the test before a late callback arrives.
    auto unpacking = std::make_shared<std::promise<std::function<void()>>>();
    auto answered = std::make_shared<std::promise<helper::commands::ExtractedPaths>>();
    helper::commands::download_and_extract_zip(
        c.url, kApiKey, dest_, {}, [unpacking](std::function<void()> task) { unpacking->set_value(std::move(task)); },
        [answered](helper::commands::ExtractedPaths paths) { answered->set_value(std::move(paths)); });
    auto task = unpacking->get_future();
    auto answer = answered->get_future();
    if (c.unpacks) {
      // Waiting with a limit first turns a runner that is never called into a failure; get() alone
      // would block for good.
      ASSERT_EQ(task.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.url;
      task.get()();  // here, on the test's thread
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.url;
    EXPECT_EQ(answer.get(), c.expected) << c.url;
  }
}

// Zero bytes are not a valid archive, yet with a success status they count as "nothing to unpack"
// instead of an error, and the destination folder is not made.
TEST_F(DownloadTest, NoContentAndEmptyBodiesAnswerAnEmptyListAndCreateNothing) {
  for (const int status : {204, 200, 201}) {
    instruct({{"op", "program"}, {"path", "/empty"}, {"status", status}});
    const auto result = run(platform().url() + "/empty");
    ASSERT_TRUE(result) << status << ": " << result.error();
    EXPECT_TRUE(result->empty());
    EXPECT_FALSE(fs::exists(dest_)) << status;
  }
}

// Pins the limit from both sides: ten hops still reach the archive, while the eleventh is an error
// and not an answer from the last redirect. Only the prefix and the word "redirects" are compared,
// which leaves the rest of the message free.
TEST_F(DownloadTest, FollowsTenRedirectsButNotEleven) {
  serve_zip(kOneFile);
  const auto ten = instruct({{"op", "redirect_chain"}, {"hops", 10}, {"target", zip_url()}});
  const auto followed = run(ten["url"]);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(*followed, std::vector<std::string>{"a.txt"});

  // Clears what the first download unpacked; otherwise the last check would find that folder and
  // fail.
  fs::remove_all(dest_);
  const auto eleven = instruct({{"op", "redirect_chain"}, {"hops", 11}, {"target", zip_url()}});
  const auto refused = run(eleven["url"]);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Download failed: ")) << refused.error();
  EXPECT_NE(refused.error().find("redirects"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(dest_));
}

// The second server really holds the archive at the redirect's target, so a 401 can only come from
// the missing key. The app headers are no secret and still travel along, which shows that just
// Authorization is held back.
TEST_F(DownloadTest, AuthorizationDoesNotFollowARedirectToAnotherPort) {
  auto other = mock_platform::MockPlatformProcess::start();
  ASSERT_TRUE(other) << other.error();
  auto built = (*other)->send({{"op", "set_zip"}, {"coll", "c"}, {"ref", "r"}, {"entries", kOneFile}});
  ASSERT_TRUE(built) << built.error();
  instruct({{"op", "program"}, {"path", "/moved"}, {"redirect", (*other)->url() + "/api/attachment/helper-zip/c/r"}});

  const auto result = run(platform().url() + "/moved");

  // The other server's API refuses a request without the key: the key was not passed on.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download failed: 401 Unauthorized");
  const auto arrived = (*other)->requests();
  ASSERT_TRUE(arrived);
  ASSERT_EQ(arrived->size(), 1u);
  EXPECT_EQ(header((*arrived)[0], "authorization"), std::nullopt);
  EXPECT_EQ(header((*arrived)[0], "x-tesk-app-id"), "tesk-helper");
}

// Counterpart of the test above: the archive's address refuses requests without the right key, so
// one unpacked file proves that the key was sent again after the 307.
TEST_F(DownloadTest, AuthorizationFollowsARedirectOnTheSameServer) {
  serve_zip(kOneFile);
  instruct({{"op", "program"}, {"path", "/same"}, {"redirect", zip_url()}, {"status", 307}});
  const auto result = run(platform().url() + "/same");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), 1u);
}

// The variables name the server's own certificate in the places where OpenSSL and curl tools look
// for trusted ones. A client that read them would accept the server and get the archive, so the
// refusal shows that they have no say.
TEST_F(DownloadTest, SelfSignedServerIsRefusedEvenWhenTheEnvironmentTrustsIt) {
  auto secure = mock_platform::MockPlatformProcess::start({.transport = mock_platform::Transport::Https});
  ASSERT_TRUE(secure) << secure.error();
  ASSERT_TRUE((*secure)->send({{"op", "set_zip"}, {"coll", "c"}, {"ref", "r"}, {"entries", kOneFile}}));
  const std::string cert = (*secure)->cert_path();
  const std::string cert_dir = fs::path(cert).parent_path().string();
  ScopedEnv trust_it{{"SSL_CERT_FILE", cert.c_str()}, {"SSL_CERT_DIR", cert_dir.c_str()},
                     {"CURL_CA_BUNDLE", cert.c_str()}};

  const auto result = run((*secure)->url() + "/api/attachment/helper-zip/c/r");

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Download failed: ")) << result.error();
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(DownloadTest, UnreachableAndUnsupportedUrlsFailToDownload) {
  // The archive is made available so that a guessed scheme would succeed. Without it, the last two
  // addresses could fail for an unrelated reason and the test would prove nothing.
  serve_zip(kOneFile);
  const std::string without_scheme = zip_url().substr(std::string("http://").size());
  const std::string mail_to_mock = "mailto:x@" + without_scheme;
  for (const std::string& url : {std::string("http://127.0.0.1:1/x.zip"), std::string("file:///etc/hostname"),
                                 std::string("not a url"), std::string("ftp://127.0.0.1/x.zip"), without_scheme,
                                 mail_to_mock}) {
    const auto result = run(url);
    ASSERT_FALSE(result) << url;
    EXPECT_TRUE(result.error().starts_with("Download failed: ")) << result.error();
    EXPECT_FALSE(fs::exists(dest_));
  }
  // libcurl would have guessed "http://" for the last two and fetched the archive.
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->empty());
}

// The mock server plays the proxy. The host name ends in .invalid, a reserved domain that does not
// resolve, so only a request through the proxy can succeed. libcurl by itself reads http_proxy in
// lower case only, so the upper-case name has to be looked up by the client.
TEST_F(DownloadTest, ProxyComesFromTheUpperCaseEnvironmentToo) {
  serve_zip(kOneFile);
  const std::string proxy = platform().url();
  {
    // The other proxy variables are removed so that settings of the machine running the test
    // cannot take over or bypass the proxy.
    ScopedEnv via_proxy{{"HTTP_PROXY", proxy.c_str()}, {"http_proxy", nullptr}, {"ALL_PROXY", nullptr},
                        {"all_proxy", nullptr}, {"NO_PROXY", nullptr}, {"no_proxy", nullptr}};
    const auto result = run("http://platform.invalid/api/attachment/helper-zip/valuation/V1");
    ASSERT_TRUE(result) << result.error();
    const auto requests = platform().requests();
    ASSERT_TRUE(requests);
    // A proxy is asked for the absolute address, whereas a direct request would carry just the
    // path.
    EXPECT_EQ((*requests)[0]["path"], "http://platform.invalid/api/attachment/helper-zip/valuation/V1");
  }
  {
    // The proxy is still set, but the bypass list names the host. The client then connects
    // directly, and the failure to resolve the name shows that the list was obeyed.
    ScopedEnv bypass{{"HTTP_PROXY", proxy.c_str()}, {"NO_PROXY", "platform.invalid"}, {"no_proxy", nullptr}};
    const auto result = run("http://platform.invalid/api/attachment/helper-zip/valuation/V1");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Download failed: ")) << result.error();
  }
}

// The prefix tells how far the exchange got. Silence before any response is "Download failed",
// while a stall or an early end after the headers is "Failed to read response". The cut body
// delivers 100 of its 65536 bytes.
TEST_F(DownloadTest, StallsAndCutBodiesFailWithTheStepThatFailed) {
  const std::string body = std::string(64 * 1024, 'z');
  instruct({{"op", "program"}, {"path", "/silent"}, {"delay", 5}, {"body", body}});
  instruct({{"op", "program"}, {"path", "/stalls"}, {"chunk_size", 16 * 1024}, {"chunk_delay", 2.5}, {"body", body}});
  instruct({{"op", "program"}, {"path", "/cut"}, {"truncate_to", 100}, {"body", body}});
  // One second without data counts as a stall, so both the late answer and the pauses between 16
  // KiB chunks exceed it.
  const helper::commands::ArchiveLimits quick{.http = {.connect_timeout = std::chrono::seconds(5),
                                                       .stall_timeout = std::chrono::seconds(1)}};

  const auto silent = run(platform().url() + "/silent", quick);
  const auto stalls = run(platform().url() + "/stalls", quick);
  const auto cut = run(platform().url() + "/cut", quick);

  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "Download failed: the server sent no data for 1 second");
  ASSERT_FALSE(stalls);
  EXPECT_EQ(stalls.error(), "Failed to read response: the server sent no data for 1 second");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("Failed to read response: ")) << cut.error();
  EXPECT_FALSE(fs::exists(dest_));
}

}  // namespace
}  // namespace commands_test
