/*
 * Tests how an authority turns a command and its caller into either a set of scopes or a refusal
 * text. The main window's real grant supplies the table of decisions and the scope checks, with
 * directory lookups replaced by small functions so that results do not depend on the machine. A
 * small hand-made grant then covers denials, broken scopes, remote pages and webview patterns. An
 * authority is built once from a grant and a lookup and can be asked repeatedly.
 */
#include "webview_framework/permissions/permission_authority.h"

#include <gtest/gtest.h>

#include "webview_framework/permissions/main_window_grant.h"

namespace permissions {
namespace {

// Nothing resolves: decisions must not depend on the folders.
const DirectoryLookup kNoDirectories = [](base_directories::BaseDirectory) { return std::nullopt; };

// One question to the authority, with the window label as the caller, and whether it is to be
// allowed.
struct DecisionCase {
  const char* command;
  const char* window;
  bool allowed;
};

class MainWindowDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(MainWindowDecision, AllowsOnlyGrantedCommandsForMain) {
  const PermissionAuthority authority(main_window_grant(), kNoDirectories);
  const auto& [command, window, allowed] = GetParam();
  const auto result = authority.authorize(command, window);
  if (allowed) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    // The refusal repeats the command exactly as it was asked, even a malformed one: "|" gives
    // "Command | not allowed by ACL".
    EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
  }
}

// Being granted one command of a service says nothing about the others: "window|show" passes while
// "window|hide" is refused. The command without a bar passes for any window label here, because
// this grant leaves own commands unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowDecision,
    testing::Values(DecisionCase{"window|un-minimise", "main", true}, DecisionCase{"window|show", "main", true},
                    DecisionCase{"window|set-focus", "main", true}, DecisionCase{"file|exists", "main", true},
                    DecisionCase{"fetch|read-body", "main", true},
                    DecisionCase{"secure-store|save-record", "main", true},
                    DecisionCase{"updater|download-and-install", "main", true},
                    // Ungranted commands of granted services.
                    DecisionCase{"window|hide", "main", false}, DecisionCase{"window|close", "main", false},
                    DecisionCase{"file|rename", "main", false}, DecisionCase{"file|unwatch", "main", false},
                    DecisionCase{"secure-store|remove-record", "main", false},
                    DecisionCase{"deep-link|is-registered", "main", false},
                    // Unknown services and malformed identifiers.
                    DecisionCase{"shell|execute", "main", false}, DecisionCase{"|", "main", false},
                    DecisionCase{"window|", "main", false},
                    // Another window, or a label that only looks alike.
                    DecisionCase{"window|show", "settings", false}, DecisionCase{"file|exists", "Main", false},
                    DecisionCase{"file|exists", "", false},
                    // The program's own command is never checked.
                    DecisionCase{"download_and_extract_zip", "main", true},
                    DecisionCase{"download_and_extract_zip", "other", true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PermissionAuthority, ReturnsTheScopesOfTheKeptGrants) {
  const DirectoryLookup directories =
      [](base_directories::BaseDirectory directory) -> std::optional<std::filesystem::path> {
    // Only the documents folder resolves, so a scope entry based on another folder has nothing to
    // stand on and is left out.
    if (directory == base_directories::BaseDirectory::Document) return "/home/ann/Documents";
    return std::nullopt;
  };
  const PermissionAuthority authority(main_window_grant(), directories);

  const auto exists = authority.authorize("file|exists", "main");
  ASSERT_TRUE(exists.has_value());
  // Scope 6 only; the unscoped grant adds nothing; unresolved app folders are dropped.
  ASSERT_EQ(exists->command.allow.size(), 3u);
  const auto& first = std::get<PathEntry>(exists->command.allow.front());
  EXPECT_EQ(first.base, "/home/ann/Documents");
  EXPECT_EQ(first.below, "**");
  // The grant lists five global entries for "file", yet none is left here, since none of them
  // rests on the documents folder.
  EXPECT_TRUE(exists->global.allow.empty());

  const auto open_url = authority.authorize("opener|open-url", "main");
  ASSERT_TRUE(open_url.has_value());
  // This command has no scope of its own, so what it may open comes from the four global entries
  // of its service alone.
  EXPECT_TRUE(open_url->command.allow.empty());
  EXPECT_EQ(open_url->global.allow.size(), 4u);

  // An own command is let through without scopes, so both lists are empty although the answer is a
  // success.
  const auto own = authority.authorize("download_and_extract_zip", "main");
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->command.allow.empty() && own->global.allow.empty());
}

// Counts the calls to the lookup. The first request may resolve folders, and the three repeats on
// the same authority must leave the count where it was. A new authority for each request would
// hide a lost cache.
TEST(PermissionAuthority, ResolvesPathVariablesOncePerScope) {
  int lookups = 0;
  const DirectoryLookup counting = [&](base_directories::BaseDirectory) -> std::optional<std::filesystem::path> {
    ++lookups;
    return "/somewhere";
  };
  const PermissionAuthority authority(main_window_grant(), counting);
  ASSERT_TRUE(authority.authorize("file|read-file", "main").has_value());
  const int after_first = lookups;
  // Without this check the test would also pass if the lookup were never called at all.
  EXPECT_GT(after_first, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(authority.authorize("file|read-file", "main").has_value());
  EXPECT_EQ(lookups, after_first);
}

// Builds a grant in which each command runs into a different rule. "file|exists" is both allowed
// and denied, "file|mkdir" names scope 99, which has no entry, and the scope of "file|remove"
// holds an entry that cannot be read. "file|stat" is for remote pages only, and "file|size" names
// a webview pattern but no window.
Grant small_grant() {
  Grant grant;
  const CommandGrant local_main{ExecutionContext::local(), {"main"}, {}, std::nullopt};
  grant.allowed["file|exists"] = {local_main};
  // The denied window is "elsewhere" on purpose: the caller will be "main", and the denial has to
  // apply all the same.
  grant.denied["file|exists"] = {CommandGrant{ExecutionContext::local(), {"elsewhere"}, {}, std::nullopt}};
  grant.allowed["file|mkdir"] = {CommandGrant{ExecutionContext::local(), {"main"}, {}, 99}};
  grant.allowed["file|remove"] = {CommandGrant{ExecutionContext::local(), {"main"}, {}, 1}};
  grant.command_scopes[1].allow = {ScopeValue{{"path", "$DOCUMENT/**"}, {"app", "x"}}};
  grant.allowed["file|stat"] = {CommandGrant{ExecutionContext::remote("https://*.example.com"), {"main"}, {}, {}}};
  grant.allowed["file|size"] = {CommandGrant{ExecutionContext::local(), {}, {"view-*"}, {}}};
  grant.own_commands = OwnCommands::Checked;
  return grant;
}

TEST(PermissionAuthority, AppliesTheDecisionRules) {
  const PermissionAuthority authority(small_grant(), kNoDirectories);
  // A deny wins whatever its windows.
  EXPECT_EQ(authority.authorize("file|exists", "main").error(), "Command file|exists not allowed by ACL");
  // A scope that is absent or unreadable turns the request down with its own message instead of
  // counting as an empty scope.
  EXPECT_EQ(authority.authorize("file|mkdir", "main").error(), "missing command scope for key 99");
  EXPECT_TRUE(authority.authorize("file|remove", "main").error().starts_with("error deserializing scope: "));
  // Execution context: a remote grant is for remote pages whose URL matches.
  EXPECT_FALSE(authority.authorize("file|stat", "main").has_value());
  // A caller given as a bare label counts as a local page, so the remote cases spell out window,
  // webview and page origin. The command and labels are the same in both calls; only the page
  // address decides.
  EXPECT_TRUE(authority.authorize("file|stat", Caller{"main", "main", PageOrigin::remote("https://a.example.com/")}));
  EXPECT_FALSE(authority.authorize("file|stat", Caller{"main", "main", PageOrigin::remote("https://evil.test/")}));
  // A webview pattern alone is enough.
  EXPECT_TRUE(authority.authorize("file|size", Caller{"other", "view-1", PageOrigin::local()}));
  // With own commands checked, an ungranted one is refused.
  EXPECT_EQ(authority.authorize("download_and_extract_zip", "main").error(),
            "Command download_and_extract_zip not allowed by ACL");
}

}  // namespace
}  // namespace permissions
