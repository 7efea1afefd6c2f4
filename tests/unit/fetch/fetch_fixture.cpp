/*
 * Gives the fetch tests blocking calls over the callbacks of FetchCore, and a fresh sandbox with
 * its own cookie jar for each test. perform chains the steps: fetch yields a request id, send
 * waits for the response head, and read_all reads from the body id found in that head. Errors
 * travel back as text instead of failing the test directly.
 */
#include "fetch_fixture.h"

#include <chrono>
#include <future>

namespace fetch_test {
namespace {

constexpr auto kWait = std::chrono::seconds(20);

template <class T>
std::expected<T, std::string> wait_for(std::future<std::expected<T, std::string>>& future) {
  // Turns a callback that never comes into an ordinary error, so a stuck request does not hang the
  // run.
  if (future.wait_for(kWait) != std::future_status::ready) return std::unexpected(std::string("timed out in the test"));
  return future.get();
}

}  // namespace

permissions::CommandScopes granted_scopes() {
  permissions::CommandScopes scopes;
  scopes.command.allow = {permissions::UrlEntry{"https://**"}, permissions::UrlEntry{"http://*:**"}};
  return scopes;
}

RequestConfig request(std::string method, std::string url, std::vector<fetch_service::HeaderPair> headers,
                      std::optional<Bytes> data) {
  RequestConfig config;
  config.method = std::move(method);
  config.url = std::move(url);
  config.headers = std::move(headers);
  config.data = std::move(data);
  return config;
}

void FetchTest::SetUp() {
  MockPlatformSuite::SetUp();
  // A fatal assertion leaves only the function it stands in, so a failed base set-up has to be
  // checked for here.
  if (HasFatalFailure()) return;
  sandbox_ = std::filesystem::temp_directory_path() /
             ("fetch-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(sandbox_);
  jar_file_ = sandbox_ / "cache" / ".cookies";
  make_core();
}

void FetchTest::TearDown() {
  // The core shares the jar, so it goes first; the flush then follows its destruction and precedes
  // the removal of the folder. The jar is null if set-up stopped early.
  core_.reset();
  if (jar_) jar_->flush();
  jar_.reset();
  std::filesystem::remove_all(sandbox_);
}

// Calling this again within a test acts as a restart on the same jar file, though the resource
// table is kept. If opening fails, the old jar and core stay in place.
void FetchTest::make_core(http_client::Limits limits) {
  auto jar = fetch_service::CookieJar::open(jar_file_);
  ASSERT_TRUE(jar) << jar.error();
  jar_ = *jar;
  core_ = std::make_unique<fetch_service::FetchCore>(resources_, jar_, kOrigin, limits);
}

std::map<std::string, std::string> FetchTest::last_request_headers() {
  auto requests = platform().requests();
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and the empty case is handled below.
  EXPECT_TRUE(requests && !requests->empty());
  std::map<std::string, std::string> headers;
  if (!requests || requests->empty()) return headers;
  for (const auto& pair : requests->back()["headers"]) {
    std::string name = pair[0].get<std::string>();
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& slot = headers[name];
    // Values are joined in the order received: "a" and then "b" under one name give "a, b".
    slot += (slot.empty() ? "" : ", ") + pair[1].get<std::string>();
  }
  return headers;
}

std::expected<nlohmann::json, std::string> FetchTest::send(framework::ResourceId rid) {
  // The callback shares ownership of the promise, so an answer arriving after the wait has timed
  // out still has somewhere to go.
  auto promise = std::make_shared<std::promise<std::expected<nlohmann::json, std::string>>>();
  auto future = promise->get_future();
  core_->send(rid, [promise](std::expected<nlohmann::json, std::string> head) { promise->set_value(std::move(head)); });
  return wait_for(future);
}

std::expected<Bytes, std::string> FetchTest::read_body(framework::ResourceId rid) {
  auto promise = std::make_shared<std::promise<std::expected<Bytes, std::string>>>();
  auto future = promise->get_future();
  core_->read_body(rid, [promise](std::expected<Bytes, std::string> chunk) { promise->set_value(std::move(chunk)); });
  return wait_for(future);
}

std::expected<std::string, std::string> FetchTest::read_all(framework::ResourceId body_rid) {
  std::string body;
  while (true) {
    auto chunk = read_body(body_rid);
    if (!chunk) return std::unexpected(chunk.error());
    // Must precede the marker check, because back() on an empty chunk is undefined.
    if (chunk->empty()) return std::unexpected(std::string("empty chunk"));
    // A body byte of 1 arrives as the two bytes 1, 0, so it cannot be taken for the end. A chunk
    // of "hi" and 0 adds just "hi" to the body.
    if (*chunk == Bytes{1}) return body;
    if (chunk->back() != 0 || chunk->size() < 2) return std::unexpected(std::string("chunk without its marker"));
    body.append(chunk->begin(), chunk->end() - 1);
  }
}

std::expected<Response, std::string> FetchTest::perform(const RequestConfig& config) {
  const auto rid = core_->fetch(config, granted_scopes());
  if (!rid) return std::unexpected(rid.error());
  auto head = send(*rid);
  if (!head) return std::unexpected(head.error());
  auto body = read_all((*head)["rid"].get<framework::ResourceId>());
  if (!body) return std::unexpected(body.error());
  return Response{*head, *body};
}

}  // namespace fetch_test
