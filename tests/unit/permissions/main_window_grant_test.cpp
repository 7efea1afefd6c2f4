/*
 * Pins the grant built for the main window: how many commands each service has, who may call them
 * and which scope ids they carry. The first test looks at the grant as a whole and the second at
 * single commands and scope contents. Changing the granted commands or their scopes means changing
 * the numbers here as well.
 */
#include "webview_framework/permissions/main_window_grant.h"

#include <gtest/gtest.h>

#include <map>

namespace permissions {
namespace {

// Adds up the grants of all identifiers, so a command that is granted twice counts twice.
std::size_t grant_count(const Grant& grant) {
  std::size_t count = 0;
  for (const auto& [identifier, grants] : grant.allowed) count += grants.size();
  return count;
}

TEST(MainWindowGrant, HoldsEveryCommandOnceWithItsScopes) {
  const Grant grant = main_window_grant();
  // The counts differ by three because "file|exists", "file|read-dir" and "opener|reveal" hold two
  // grants each.
  EXPECT_EQ(grant.allowed.size(), 146u);
  EXPECT_EQ(grant_count(grant), 149u);
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_EQ(grant.own_commands, OwnCommands::Unchecked);

  std::map<std::string, std::size_t> per_service;
  // The service is the part before the bar: "file|exists" is counted under "file".
  for (const auto& [identifier, grants] : grant.allowed) ++per_service[identifier.substr(0, identifier.find('|'))];
  const std::map<std::string, std::size_t> expected{{"file", 13},  {"fetch", 5},        {"opener", 3},  {"window", 29},
                                                    {"app", 7},    {"event", 4},        {"path", 8},    {"resource", 1},
                                                    {"dialog", 3}, {"deep-link", 2},    {"log", 1},     {"process", 2},
                                                    {"store", 14}, {"secure-store", 8}, {"updater", 4}, {"image", 5},
                                                    {"menu", 22},  {"tray", 11},        {"webview", 4}};
  EXPECT_EQ(per_service, expected);

  for (const auto& [identifier, grants] : grant.allowed) {
    for (const auto& command_grant : grants) {
      EXPECT_EQ(command_grant.context.kind, ExecutionContext::Kind::Local) << identifier;
      EXPECT_EQ(command_grant.window_patterns, std::vector<std::string>{"main"}) << identifier;
      EXPECT_TRUE(command_grant.webview_patterns.empty()) << identifier;
      // A scope id has to lead to an entry in the scope table; an unscoped grant has none to look
      // up.
      if (command_grant.scope_id) {
        EXPECT_TRUE(grant.command_scopes.contains(*command_grant.scope_id)) << identifier;
      }
    }
  }
}

TEST(MainWindowGrant, ScopeIdsFollowTheCommands) {
  const Grant grant = main_window_grant();
  // Keeps the order of the grants, so the comparisons below check order as well as content. An
  // identifier that is not granted makes at() throw, which fails the test.
  const auto scope_ids = [&](const std::string& identifier) {
    std::vector<std::optional<std::uint64_t>> ids;
    for (const auto& command_grant : grant.allowed.at(identifier)) ids.push_back(command_grant.scope_id);
    return ids;
  };
  using Ids = std::vector<std::optional<std::uint64_t>>;
  // The outer parentheses keep the comma inside the braces from splitting the macro argument.
  EXPECT_EQ(scope_ids("file|exists"), (Ids{6, std::nullopt}));
  EXPECT_EQ(scope_ids("file|read-dir"), (Ids{4, std::nullopt}));
  EXPECT_EQ(scope_ids("opener|reveal"), (Ids{std::nullopt, 9}));
  // Braces make this a list holding the single id 1, not a list of one empty element.
  EXPECT_EQ(scope_ids("file|mkdir"), Ids{1});
  EXPECT_EQ(scope_ids("file|write-file"), Ids{2});
  EXPECT_EQ(scope_ids("file|open"), Ids{2});
  EXPECT_EQ(scope_ids("file|watch"), Ids{7});
  EXPECT_EQ(scope_ids("opener|open-path"), Ids{8});
  EXPECT_EQ(scope_ids("fetch|cancel-body"), Ids{14});
  EXPECT_EQ(scope_ids("window|show"), Ids{std::nullopt});

  EXPECT_EQ(grant.command_scopes.size(), 14u);
  EXPECT_EQ(grant.command_scopes.at(6).allow,
            (std::vector<ScopeValue>{
                {{"path", "$DOCUMENT/**"}}, {{"path", "$DOCUMENT/**/.*"}}, {{"path", "$DOCUMENT/**/.~lock.*#"}}}));
  EXPECT_EQ(grant.command_scopes.at(12).allow,
            (std::vector<ScopeValue>{{{"url", "https://**"}}, {{"url", "http://*:**"}}}));
  ASSERT_EQ(grant.global_scopes.size(), 2u);
  EXPECT_EQ(grant.global_scopes.at("file").allow.size(), 5u);
  EXPECT_EQ(grant.global_scopes.at("opener").allow.size(), 4u);
}

}  // namespace
}  // namespace permissions
