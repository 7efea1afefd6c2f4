/*
 * Serves update manifests from a local HTTPS host and checks what check_for_update makes of them.
 * A test first programs the host with serve, then calls check, which asks that host with 2.0.0 as
 * the installed version. The result has three outcomes: an error text, success without an offer,
 * or an offer. Some tests also read the requests the host recorded and the log written since the
 * test began. The last two tests need no host and check the endpoint placeholders and the
 * certificate variables.
 */
#include "services/updater/update_check.h"

#include <stdlib.h>

#include "updater_fixture.h"

namespace updater {
namespace {

// serve and check must use the same path, or the request would miss the programmed answer.
constexpr const char* kManifestPath = "/valuation/helper/update.json";

class UpdateCheckTest : public UpdateHostSuite {
 protected:
  static void SetUpTestSuite() { UpdateHostSuite::SetUpTestSuite(); }

  // Call serve first; the answer is whatever the host was last told to give at this path.
  static std::expected<std::optional<OfferedUpdate>, std::string> check() {
    return check_for_update({url(kManifestPath)}, current_version());
  }
};

// The signature is a fixed text that no key made. The check is expected to pass it on as it
// stands.
nlohmann::json package(const std::string& name) {
  return {{"url", "https://updates.example/" + name}, {"signature", "c2lnbmF0dXJl"}};
}

TEST_F(UpdateCheckTest, ReadsTheManifestByItsRules) {
  struct Case {
    const char* name;
    nlohmann::json manifest;
    std::optional<std::string> offered_version;  // nothing: no offer
    std::string package_url = {};
  };
  // Against the installed 2.0.0, 2.0.0-beta is lower and gives no offer, while 2.0.0+1 is higher
  // and does. If both platform keys are present, linux-x86_64-deb wins over linux-x86_64. A url
  // and signature at the top level serve without any platforms object.
  const Case cases[] = {
      {"newer with a leading v", {{"version", "v2.1.0"}, {"platforms", {{"linux-x86_64-deb", package("a.deb")}}}},
       "2.1.0", "https://updates.example/a.deb"},
      {"same version", {{"version", "v2.0.0"}, {"platforms", {{"linux-x86_64-deb", package("a.deb")}}}}, std::nullopt},
      {"pre-release of the same version", {{"version", "2.0.0-beta"}, {"platforms", {{"linux-x86_64", package("a.deb")}}}},
       std::nullopt},
      {"patch release", {{"version", "2.0.1"}, {"platforms", {{"linux-x86_64", package("a.deb")}}}}, "2.0.1",
       "https://updates.example/a.deb"},
      {"rebuild of the same version", {{"version", "2.0.0+1"}, {"platforms", {{"linux-x86_64", package("a.deb")}}}},
       "2.0.0+1", "https://updates.example/a.deb"},
      {"kind-specific key first",
       {{"version", "2.1.0"},
        {"platforms", {{"linux-x86_64", package("plain.deb")}, {"linux-x86_64-deb", package("kind.deb")}}}},
       "2.1.0", "https://updates.example/kind.deb"},
      {"only the architecture key", {{"version", "2.1.0"}, {"platforms", {{"linux-x86_64", package("plain.deb")}}}},
       "2.1.0", "https://updates.example/plain.deb"},
      {"one package for every platform", {{"version", "3.0.0"}, {"url", "https://updates.example/any.deb"}, {"signature", "c2ln"}},
       "3.0.0", "https://updates.example/any.deb"},
  };
  for (const auto& c : cases) {
    serve(kManifestPath, c.manifest.dump());
    const auto result = check();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    // The outer value says the check worked, the inner one whether there is an offer. Asserting
    // that they agree keeps the dereferences below from reading an empty optional.
    ASSERT_EQ(result->has_value(), c.offered_version.has_value()) << c.name;
    if (!c.offered_version) continue;
    EXPECT_EQ((*result)->version, *c.offered_version) << c.name;
    EXPECT_EQ((*result)->package.url, c.package_url) << c.name;
    // The manifest is kept as served: its version still reads v2.1.0 where the offered version
    // reads 2.1.0.
    EXPECT_EQ((*result)->raw_json, c.manifest) << c.name;
  }
}

TEST_F(UpdateCheckTest, OffersNotesAndTheDateRewritten) {
  // The unknown key extra must not make the check fail.
  serve(kManifestPath, nlohmann::json{{"version", "2.1.0"},
                                      {"notes", "Faster uploads"},
                                      {"pub_date", "2026-12-01T10:00:00.500+01:00"},
                                      {"extra", 1},
                                      {"platforms", {{"linux-x86_64-deb", package("a.deb")}}}}
                           .dump());
  const auto result = check();
  ASSERT_TRUE(result && *result);
  // The fraction .500 is shortened to .5 and the +01:00 offset stays, as format_rfc3339 writes it.
  EXPECT_EQ((*result)->date, "2026-12-01T10:00:00.5+01:00");
  EXPECT_EQ((*result)->body, "Faster uploads");
  EXPECT_EQ((*result)->package.signature, "c2lnbmF0dXJl");
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  // The newest request is the one check just made. Its headers are a list of name and value pairs,
  // not an object.
  const auto& headers = requests->back()["headers"];
  // Names are matched with their exact case. A header that was not sent gives an empty string,
  // which fails both checks below.
  const auto header = [&](const std::string& name) {
    for (const auto& pair : headers)
      if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
    return std::string();
  };
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_TRUE(header("User-Agent").starts_with("tesk-helper-updater/")) << header("User-Agent");
  const auto log = log_since_start();
  EXPECT_NE(log.find("checking for updates " + url(kManifestPath)), std::string::npos) << log;
  EXPECT_NE(log.find("Searching for updater target 'linux-x86_64-deb' in release data"), std::string::npos) << log;
}

TEST_F(UpdateCheckTest, FailsWithTheTextOfWhatWentWrong) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;  // a prefix of the failure text
  };
  // In the first row version 1.0.0 is older than the installed one, yet the outcome is an error
  // and not a missing offer, so a missing platform counts before the versions are compared. The
  // 404 and 500 rows share one text, whatever the body holds.
  const Case cases[] = {
      {"another operating system only, even for an older version",
       nlohmann::json{{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", package("a.msi")}}}}.dump(), 200,
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"url without signature", nlohmann::json{{"version", "2.1.0"}, {"url", "https://updates.example/a.deb"}}.dump(), 200,
       "the `signature` field was not set on the updater response"},
      {"signature without url", nlohmann::json{{"version", "2.1.0"}, {"signature", "c2ln"}}.dump(), 200,
       "the `url` field was not set on the updater response"},
      {"date that is a word",
       nlohmann::json{{"version", "2.1.0"}, {"pub_date", "tomorrow"}, {"url", "https://u.example/a"}, {"signature", "s"}}.dump(),
       200, "invalid RFC 3339 date-time `tomorrow`"},
      {"date without a time",
       nlohmann::json{{"version", "2.1.0"}, {"pub_date", "2026-12-01"}, {"url", "https://u.example/a"}, {"signature", "s"}}.dump(),
       200, "invalid RFC 3339 date-time `2026-12-01`"},
      {"no version", nlohmann::json{{"url", "https://u.example/a"}, {"signature", "s"}}.dump(), 200, "missing field `version`"},
      {"version that is not semantic", nlohmann::json{{"version", "two"}, {"url", "https://u.example/a"}, {"signature", "s"}}.dump(),
       200, "invalid semantic version `two`"},
      {"package url that is not a URL",
       nlohmann::json{{"version", "2.1.0"}, {"platforms", {{"linux-x86_64", {{"url", "::"}, {"signature", "s"}}}}}}.dump(), 200,
       "invalid `url` ::"},
      {"body that is not JSON", "<html>", 200, "error decoding response body"},
      {"not found", "Not Found", 404, "Could not fetch a valid release JSON from the remote"},
      {"server error", "", 500, "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) {
    serve(kManifestPath, c.body, c.status);
    const auto result = check();
    ASSERT_FALSE(result) << c.name;
    // Only the start is compared, because the failure text may go on with details.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
  }
  // The log covers the whole table, so the line may come from either of the rows with a failing
  // status.
  EXPECT_NE(log_since_start().find("update endpoint did not respond with a successful status code"), std::string::npos);
}

// An empty body would not parse as JSON, so status 204 has to be handled before decoding. It
// counts as success without an offer, unlike 404 and 500.
TEST_F(UpdateCheckTest, NoContentMeansNoUpdate) {
  serve(kManifestPath, "", 204);
  const auto result = check();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  EXPECT_NE(log_since_start().find("update endpoint returned 204 No Content"), std::string::npos);
}

TEST_F(UpdateCheckTest, AnUnreachableHostGivesTheClientsText) {
  // Port 1 on the loopback address is expected to have no listener, so the connection fails at
  // once without leaving the machine.
  const auto result = check_for_update({"https://127.0.0.1:1/update.json"}, current_version());
  ASSERT_FALSE(result);
  // The general text is for hosts that answered with a bad status. Here the client's own message
  // must come through, with the address in it, and the log must carry the same text.
  EXPECT_NE(result.error(), "Could not fetch a valid release JSON from the remote");
  EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
  EXPECT_NE(log_since_start().find("failed to check for updates: " + result.error()), std::string::npos);
}

TEST_F(UpdateCheckTest, AHostWithoutTheTestCertificateIsRefused) {
  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  const std::string trusted = getenv("SSL_CERT_FILE");
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  // The manifest is a good one, so a failure cannot be blamed on its content.
  serve(kManifestPath, nlohmann::json{{"version", "2.1.0"}, {"url", "https://u.example/a"}, {"signature", "s"}}.dump());
  const auto result = check();
  // Put back before the assertions, since a failing ASSERT returns at once. The suite sets this
  // variable only once, so later tests would otherwise miss the test CA.
  setenv("SSL_CERT_FILE", trusted.c_str(), 1);
  ASSERT_FALSE(result);
  // Refused for its certificate, before any request reached the host.
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
  const auto requests = platform().requests();
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->empty()) << requests->dump();
}

TEST(UpdateEndpoint, FillsPlaceholdersAndLeavesOtherURLsAlone) {
  const auto current = *parse_semantic_version("2.0.0-rc.1+b");
  EXPECT_EQ(endpoint_url("https://u.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", current),
            "https://u.example/linux/x86_64/deb/2.0.0-rc.1+b");
  // Placeholders are also found when their braces are percent-encoded. There the value is encoded
  // too, so the + of the version becomes %2B, while the plain form above keeps it.
  EXPECT_EQ(endpoint_url("https://u.example/%7B%7Btarget%7D%7D-%7B%7Bcurrent_version%7D%7D", current),
            "https://u.example/linux-2.0.0-rc.1%2Bb");
  EXPECT_EQ(endpoint_url("https://u.example/valuation/helper/update.json", current),
            "https://u.example/valuation/helper/update.json");
}

TEST(CertificateEnvironment, SetsTheSystemStoreOnlyWhereNothingIsSet) {
  // An unset variable is kept as an empty string, which the last line takes to mean there is
  // nothing to put back.
  const std::string kept = getenv("SSL_CERT_FILE") ? getenv("SSL_CERT_FILE") : "";
  setenv("SSL_CERT_FILE", "/custom/ca.pem", 1);
  unsetenv("SSL_CERT_DIR");
  // Each variable is judged on its own: the file already set stays, and the unset folder gets the
  // default.
  default_certificate_environment();
  EXPECT_STREQ(getenv("SSL_CERT_FILE"), "/custom/ca.pem");
  EXPECT_STREQ(getenv("SSL_CERT_DIR"), "/etc/ssl/certs");
  unsetenv("SSL_CERT_FILE");
  default_certificate_environment();
  EXPECT_STREQ(getenv("SSL_CERT_FILE"), "/etc/ssl/certs/ca-certificates.crt");
  if (!kept.empty()) setenv("SSL_CERT_FILE", kept.c_str(), 1);
}

}  // namespace
}  // namespace updater
