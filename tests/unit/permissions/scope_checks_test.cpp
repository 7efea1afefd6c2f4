/*
 * Checks the last step before a file, opener or fetch command may act: whether the path or URL it
 * was given lies within the scopes that the authority returned. Each test builds a fresh sandbox,
 * asks the authority for the scopes of a command as the "main" window and passes them to the check
 * with the requested target. File checks also take the folders and files added at run time. The
 * tables pair each target with a verdict, and refusals are compared by their message where one is
 * pinned.
 */
#include "webview_framework/permissions/scope_checks.h"

#include <gtest/gtest.h>

#include "sandbox.h"

namespace permissions {
namespace {

using testing_support::DocumentsEntry;
using testing_support::DocumentsFolder;
using testing_support::Sandbox;

enum class Verdict { Allowed, Refused };

// The command is given without its "file|" prefix, and the path may start with a sandbox token.
struct PathCase {
  const char* command;
  const char* path;
  Verdict verdict;
};

// Runs both stages as a caller would: the command is authorized first, and its scopes are then
// applied to the path together with the runtime scope. An error from either stage comes back in
// the same form.
std::expected<FilePath, std::string> check_file(const Sandbox& sandbox, const PathCase& entry) {
  const auto scopes = sandbox.authority->authorize(std::string("file|") + entry.command, "main");
  if (!scopes) return std::unexpected(scopes.error());
  return file_path_allowed(*scopes, sandbox.runtime, sandbox.expand(entry.path));
}

// Runs a table of cases against one sandbox. Because the cases share the tree and the runtime
// scope, a test that widens the runtime scope calls this once before and once after the change.
void expect_file_cases(const Sandbox& sandbox, std::initializer_list<PathCase> cases) {
  for (const auto& entry : cases) {
    const std::string path = sandbox.expand(entry.path);
    SCOPED_TRACE(std::string(entry.command) + " " + path);
    const auto result = check_file(sandbox, entry);
    if (entry.verdict == Verdict::Allowed) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // On an unexpected success this leaves the function, because error() may not be read then.
      // The remaining cases of the list are not run.
      ASSERT_FALSE(result.has_value());
      // The exact text shows that the path check refused, since an ungranted command would give
      // another message. It names the path as it was asked for: a link that leads outside is
      // reported under its own name, not its target's.
      EXPECT_EQ(result.error(), "forbidden path: " + path);
    }
  }
}

// The checks only judge paths and never carry out the command, so "remove" and "write-file" cases
// leave the tree as it is and the order of the rows does not matter. Targets need not exist:
// "mkdir" is allowed for a folder several missing levels below the documents folder. Relative and
// empty paths are refused.
TEST(FileScope, HoldsFileCommandsToTheDocumentsFolder) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  // Links and ".." are judged on the resolved part of a path. In "{docs}/linkdir/new.txt" the file
  // is missing, but its parent resolves to the outside folder, so it is refused. In
  // "{docs}/missing/../report.docx" the folder "missing" does not exist, so ".." stays in the text
  // and no pattern takes it, although the path would end up inside. The hidden folder itself can
  // be seen by "exists", but nothing in it can, because only the last component may start with a
  // dot.
  expect_file_cases(
      sandbox, {
                   {"read-file", "{docs}/TESK Helper/Company/C1/Editing/report.docx", Verdict::Allowed},
                   {"write-file", "{docs}/TESK Helper/Company/C1/Editing/report (1).docx", Verdict::Allowed},
                   {"mkdir", "{docs}/TESK Helper/Valuation/V9/Editing", Verdict::Allowed},
                   {"remove", "{docs}/TESK Helper/Company/C1", Verdict::Allowed},
                   {"read-dir", "{docs}/TESK Helper", Verdict::Allowed},
                   // Below the documents folder any name goes; the folder itself is matched in its own case,
                   // so a sibling that differs only in case (existing or not) stays out.
                   {"read-file", "{docs}/tesk helper/COMPANY/c1/editing/Report.DOCX", Verdict::Allowed},
                   {"read-file", "{root}/home/documents/report.docx", Verdict::Refused},
                   {"mkdir", "{root}/home/DOCUMENTS/TESK Helper", Verdict::Refused},
                   {"read-dir", "{root}/home/documents-case/x", Verdict::Refused},
                   // The documents folder itself and anything beside it are out.
                   {"read-dir", "{docs}", Verdict::Refused},
                   {"exists", "{docs}", Verdict::Refused},
                   {"read-file", "{root}/outside/secret.txt", Verdict::Refused},
                   {"exists", "/etc/passwd", Verdict::Refused},
                   {"read-file", "report.docx", Verdict::Refused},
                   {"read-file", "", Verdict::Refused},
                   // Hidden folders are out for every command; exists and watch see a hidden last component.
                   {"read-file", "{docs}/.hidden/doc.txt", Verdict::Refused},
                   {"exists", "{docs}/.hidden/doc.txt", Verdict::Refused},
                   {"watch", "{docs}/.hidden/doc.txt", Verdict::Refused},
                   {"exists", "{docs}/.hidden", Verdict::Allowed},
                   {"read-dir", "{docs}/.hidden", Verdict::Refused},
                   // ".." in a missing tail is judged as written; in an existing path it is resolved.
                   {"mkdir", "{docs}/missing/../../outside", Verdict::Refused},
                   {"write-file", "{docs}/missing/../report.docx", Verdict::Refused},
                   {"read-file", "{docs}/TESK Helper/../TESK Helper/Company/C1/Editing/report.docx", Verdict::Allowed},
                   {"read-file", "{docs}/TESK Helper/../../Documents/../.bashrc", Verdict::Refused},
                   // Symbolic links are judged by where they lead.
                   {"read-file", "{docs}/escape", Verdict::Refused},
                   {"remove", "{docs}/escape", Verdict::Refused},
                   {"read-file", "{docs}/inside-link", Verdict::Allowed},
                   {"write-file", "{docs}/dangling", Verdict::Refused},
                   {"write-file", "{docs}/linkdir/new.txt", Verdict::Refused},
                   {"mkdir", "{docs}/linkdir/sub/deeper", Verdict::Refused},
               });
}

// A name such as ".~lock.report.docx#" starts with a dot and therefore counts as hidden: "exists"
// and "watch" may see it, while "read-file" and "remove" may not. "~$port.docx" starts with a
// tilde and is treated like any other file. The last case names a lock file that was never
// created, since the check concerns the path and not its presence.
TEST(FileScope, OfficeLockFiles) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  expect_file_cases(sandbox,
                    {
                        {"exists", "{docs}/TESK Helper/Company/C1/Editing/.~lock.report.docx#", Verdict::Allowed},
                        {"watch", "{docs}/TESK Helper/Company/C1/Editing/.~lock.report.docx#", Verdict::Allowed},
                        {"read-file", "{docs}/TESK Helper/Company/C1/Editing/.~lock.report.docx#", Verdict::Refused},
                        {"remove", "{docs}/TESK Helper/Company/C1/Editing/.~lock.report.docx#", Verdict::Refused},
                        {"exists", "{docs}/TESK Helper/Company/C1/Editing/~$port.docx", Verdict::Allowed},
                        {"read-file", "{docs}/TESK Helper/Company/C1/Editing/~$port.docx", Verdict::Allowed},
                        {"exists", "{docs}/TESK Helper/Company/C1/Editing/.~lock.other.xlsx#", Verdict::Allowed},
                    });
}

// The app folders are allowed by exact path, so "{appdata}" passes and "{appdata}/settings.json"
// does not. The log folder lies inside the data folder and still passes, because it is allowed in
// its own right. The app's cache and config folders pass although the sandbox never creates them,
// and the shared parent of the data folder is refused.
TEST(FileScope, AppFoldersThemselvesButNotTheirContents) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  expect_file_cases(sandbox, {
                                 {"exists", "{appdata}", Verdict::Allowed},
                                 {"read-dir", "{appdata}", Verdict::Allowed},
                                 {"mkdir", "{applog}", Verdict::Allowed},
                                 {"exists", "{root}/home/.cache/com.example.test-app22", Verdict::Allowed},
                                 {"exists", "{root}/home/.config/com.example.test-app22", Verdict::Allowed},
                                 {"read-file", "{appdata}/settings.json", Verdict::Refused},
                                 {"exists", "{applog}/helper.log", Verdict::Refused},
                                 {"exists", "{root}/home/.local/share", Verdict::Refused},
                             });
}

TEST(FileScope, FileUrlsAreChecked) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  const auto scopes = sandbox.authority->authorize("file|read-file", "main");
  ASSERT_TRUE(scopes.has_value());
  const std::string document = (sandbox.documents / "TESK Helper/Company/C1/Editing/report.docx").string();
  std::string url = "file://" + document;
  // The 11 is the length of the folder name with its space. Only the URL gets "%20"; the expected
  // path keeps the plain space, so the comparison shows that the URL was decoded.
  url.replace(url.find("TESK Helper"), 11, "TESK%20Helper");
  // A refusal turns into a default FilePath here, so the comparison fails cleanly instead of
  // reading a value that is not there.
  EXPECT_EQ(file_path_allowed(*scopes, sandbox.runtime, url).value_or(FilePath{}).given, std::filesystem::path(document));
  EXPECT_EQ(file_path_allowed(*scopes, sandbox.runtime, "file://" + sandbox.root.string() + "/outside/secret.txt"),
            std::unexpected("forbidden path: " + sandbox.root.string() + "/outside/secret.txt"));
  // Text between the two slashes and the path is a host name, and a URL with this one is turned
  // down as invalid before any scope is consulted.
  EXPECT_EQ(file_path_allowed(*scopes, sandbox.runtime, "file://elsewhere" + document),
            std::unexpected("invalid file URL: file://elsewhere" + document));
  // The explicit length of 21 keeps the NUL and the text after it; without it the string would end
  // at the NUL and be empty. System calls stop reading a path at a NUL, so a path holding one
  // could be judged as one file and opened as another.
  EXPECT_EQ(file_path_allowed(*scopes, sandbox.runtime, document + std::string("\0/../../../etc/passwd", 21)),
            std::unexpected(std::string("path contains a NUL character")));
  // A name of this length is more than file systems accept. The check has to answer with an error
  // and not let an exception out; the wording is left open.
  EXPECT_FALSE(file_path_allowed(*scopes, sandbox.runtime, document + std::string(100000, 'x')).has_value());
}

// The documents folder is a link to "real-docs" here. A file below it is allowed whether it is
// named through the link or through the real folder, and a missing tail may still be created. The
// other rules hold on the resolved side as well: the real folder itself, links leading out of it
// and hidden folders stay refused.
TEST(FileScope, LinkedDocumentsFolder) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::SymbolicLink);
  expect_file_cases(sandbox,
                    {
                        {"read-file", "{docs}/TESK Helper/Company/C1/Editing/report.docx", Verdict::Allowed},
                        {"read-file", "{root}/real-docs/TESK Helper/Company/C1/Editing/report.docx", Verdict::Allowed},
                        {"mkdir", "{docs}/TESK Helper/New/Editing", Verdict::Allowed},
                        {"read-dir", "{root}/real-docs", Verdict::Refused},
                        {"read-file", "{docs}/escape", Verdict::Refused},
                        {"read-file", "{docs}/.hidden/doc.txt", Verdict::Refused},
                    });
}

// The documents folder is still on disk in this sandbox, but the settings no longer name it. Its
// patterns then have no base folder and allow nothing, so a path that exists is refused, while the
// app folders do not depend on that entry.
TEST(FileScope, WithoutDocumentsEntryOnlyTheAppFoldersRemain) {
  const Sandbox sandbox(DocumentsEntry::Missing, DocumentsFolder::Plain);
  expect_file_cases(sandbox, {
                                 {"exists", "{appdata}", Verdict::Allowed},
                                 {"exists", "{applog}", Verdict::Allowed},
                                 {"read-file", "{docs}/TESK Helper/Company/C1/Editing/report.docx", Verdict::Refused},
                                 {"exists", "{docs}/TESK Helper", Verdict::Refused},
                             });
}

TEST(FileScope, FolderPickerAddsTheFolderAndItsDirectEntries) {
  Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  // Shows that the folder is refused to begin with, so the verdicts below come from the runtime
  // scope.
  expect_file_cases(sandbox, {{"read-file", "{root}/picked/a.txt", Verdict::Refused}});

  // Direct entries cover the folder, "a.txt", the folder "sub" and a new file, but nothing inside
  // "sub" and no hidden name. The authority is not rebuilt: the runtime scope is passed in with
  // each check, so an addition counts from the next one on.
  sandbox.runtime.allow_directory(sandbox.root / "picked", Recursion::DirectEntries);
  expect_file_cases(sandbox, {
                                 {"read-dir", "{root}/picked", Verdict::Allowed},
                                 {"read-file", "{root}/picked/a.txt", Verdict::Allowed},
                                 {"exists", "{root}/picked/sub", Verdict::Allowed},
                                 {"write-file", "{root}/picked/new.docx", Verdict::Allowed},
                                 {"read-file", "{root}/picked/sub/b.txt", Verdict::Refused},
                                 {"mkdir", "{root}/picked/TESK Helper/Company/C1/Editing", Verdict::Refused},
                                 {"exists", "{root}/picked/.hidden", Verdict::Refused},
                                 {"read-file", "{root}/outside/secret.txt", Verdict::Refused},
                             });

  // Adding the same folder again with a wider reach extends what was allowed before, and
  // "sub/b.txt" now passes.
  sandbox.runtime.allow_directory(sandbox.root / "picked", Recursion::AllDescendants);
  expect_file_cases(sandbox, {{"read-file", "{root}/picked/sub/b.txt", Verdict::Allowed}});
}

// Read as a pattern, "we[ir]d*" would also take the folder "weid": "i" comes from the class and
// "*" matches nothing. That folder is created next to the picked one and has to stay refused,
// which shows that the picked name is escaped.
TEST(FileScope, FolderPickerTakesPatternCharactersLiterally) {
  Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  std::filesystem::create_directories(sandbox.root / "we[ir]d*");
  std::filesystem::create_directories(sandbox.root / "weid");
  sandbox.runtime.allow_directory(sandbox.root / "we[ir]d*", Recursion::DirectEntries);
  // Allowing a single file opens nothing else in its folder, so "other.txt" beside it is refused.
  sandbox.runtime.allow_file(sandbox.root / "outside/secret.txt");
  expect_file_cases(sandbox, {
                                 {"write-file", "{root}/we[ir]d*/a.txt", Verdict::Allowed},
                                 {"write-file", "{root}/weid/a.txt", Verdict::Refused},
                                 {"write-file", "{root}/weirdo/a.txt", Verdict::Refused},
                                 {"read-file", "{root}/outside/secret.txt", Verdict::Allowed},
                                 {"read-file", "{root}/outside/other.txt", Verdict::Refused},
                             });
}

struct OpenerPathCase {
  const char* path;
  Verdict verdict;
};

// The opener has scopes of its own, and they differ from those of the file commands. Here the log
// folder is open together with its contents, whereas "file|exists" is refused for "helper.log".
// The data folder around it is refused even as a folder.
TEST(OpenerScope, OpenPathReachesDocumentsAndTheLogFolder) {
  for (const auto entry : {DocumentsEntry::Present, DocumentsEntry::Missing}) {
    const Sandbox sandbox(entry, DocumentsFolder::Plain);
    const auto scopes = sandbox.authority->authorize("opener|open-path", "main");
    ASSERT_TRUE(scopes.has_value());
    // Only the two ordinary document paths change with the settings entry; the hidden file and the
    // escaping link are refused either way.
    const Verdict documents = entry == DocumentsEntry::Present ? Verdict::Allowed : Verdict::Refused;
    for (const auto& [text, verdict] : std::initializer_list<OpenerPathCase>{
             {"{applog}", Verdict::Allowed},
             {"{applog}/helper.log", Verdict::Allowed},
             {"{docs}/TESK Helper/Company/C1", documents},
             {"{docs}/TESK Helper/Company/C1/Editing/report.docx", documents},
             {"{appdata}", Verdict::Refused},
             {"{appdata}/settings.json", Verdict::Refused},
             {"{docs}/.hidden/doc.txt", Verdict::Refused},
             {"{docs}/escape", Verdict::Refused},
             {"/usr/bin/xterm", Verdict::Refused},
         }) {
      const std::string path = sandbox.expand(text);
      SCOPED_TRACE(path);
      // The last argument names a program to open the path with; the empty optional asks for none.
      const auto result = opener_path_allowed(*scopes, path, std::nullopt);
      if (verdict == Verdict::Allowed) {
        EXPECT_TRUE(result.has_value()) << result.error();
      } else {
        // Compares the whole result, so an unexpected success fails here without error() being
        // read.
        EXPECT_EQ(result, std::unexpected("Not allowed to open path " + path));
      }
    }
    // No entry names a program, so asking for one is refused.
    EXPECT_FALSE(opener_path_allowed(*scopes, sandbox.expand("{applog}"), "/usr/bin/xterm").has_value());
  }
}

// Shared by the opener and fetch tests, which bring their own commands and refusal messages.
struct UrlCase {
  const char* url;
  Verdict verdict;
};

// Four kinds of link are allowed, matching the four global entries of the opener. URLs are
// compared as written, so the upper-case "HTTPS" is refused although schemes are equivalent in
// either case, and an empty string matches nothing.
TEST(OpenerScope, OpenUrlTakesWebMailAndPhoneLinks) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  const auto scopes = sandbox.authority->authorize("opener|open-url", "main");
  ASSERT_TRUE(scopes.has_value());
  for (const auto& [url, verdict] : std::initializer_list<UrlCase>{
           {"https://app.tesk.example/settings/api-keys?tab=helper#new", Verdict::Allowed},
           {"http://192.168.1.4:8080/records/C1", Verdict::Allowed},
           {"mailto:support@tesk.example?subject=Help", Verdict::Allowed},
           {"tel:+441234567890", Verdict::Allowed},
           {"file:///etc/passwd", Verdict::Refused},
           {"javascript:alert(1)", Verdict::Refused},
           {"smb://server/share", Verdict::Refused},
           {"HTTPS://app.tesk.example/", Verdict::Refused},
           {"", Verdict::Refused},
       }) {
    SCOPED_TRACE(url);
    const auto result = opener_url_allowed(*scopes, url, std::nullopt);
    if (verdict == Verdict::Allowed) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      EXPECT_EQ(result, std::unexpected(std::string("Not allowed to open url ") + url));
    }
  }
  // The address is of an allowed kind, so it is the named program that causes the refusal.
  EXPECT_FALSE(opener_url_allowed(*scopes, "https://app.tesk.example/", "firefox").has_value());
}

// Each of the five commands is checked separately, because each is authorized on its own and a
// scope missing from one would not show in the others. Hosts with and without a port are covered
// for both schemes.
TEST(FetchScope, AdmitsHttpsAndPlainHttp) {
  const Sandbox sandbox(DocumentsEntry::Present, DocumentsFolder::Plain);
  for (const char* command : {"fetch|fetch", "fetch|send", "fetch|read-body", "fetch|cancel-body", "fetch|cancel"}) {
    const auto scopes = sandbox.authority->authorize(command, "main");
    ASSERT_TRUE(scopes.has_value()) << command;
    for (const auto& [url, verdict] : std::initializer_list<UrlCase>{
             {"https://app.tesk.example/api/attachment/42/edit", Verdict::Allowed},
             {"https://staging.tesk.example:8443/api/helper/ping", Verdict::Allowed},
             {"http://localhost/api/helper/ping", Verdict::Allowed},
             {"http://192.168.0.10:3000/api/attachment/1/replace", Verdict::Allowed},
             {"ftp://files.tesk.example/x", Verdict::Refused},
             {"file:///etc/passwd", Verdict::Refused},
             {"ws://localhost:9000/", Verdict::Refused},
             {"no scheme at all", Verdict::Refused},
         }) {
      SCOPED_TRACE(std::string(command) + " " + url);
      // Text that is not a URL at all gets the same message as a URL with a scheme outside the
      // scope, so a caller sees one kind of refusal.
      const auto result = fetch_url_allowed(*scopes, url);
      if (verdict == Verdict::Allowed) {
        EXPECT_TRUE(result.has_value()) << result.error();
      } else {
        EXPECT_EQ(result, std::unexpected(std::string("url not allowed on the configured scope: ") + url));
      }
    }
  }
}

}  // namespace
}  // namespace permissions
