/*
 * Builds a throwaway folder tree on disk together with an authority that resolves its folders
 * inside that tree, for tests that check real paths. The constructor lays out documents, links,
 * app folders and a folder for the picker, writes the user directory settings and only then
 * creates the authority. Tests write paths with tokens such as "{docs}" and have them expanded to
 * the actual folders. The file scope filled at run time starts out untouched and is changed by the
 * tests themselves.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base_directories/directory_resolver.h"
#include "webview_framework/permissions/main_window_grant.h"
#include "webview_framework/permissions/permission_authority.h"
#include "webview_framework/permissions/runtime_file_scope.h"

namespace permissions::testing_support {

namespace fs = std::filesystem;

inline constexpr const char* kIdentifier = "com.example.test-app22";

enum class DocumentsEntry { Present, Missing };
enum class DocumentsFolder { Plain, SymbolicLink };

// A private home with XDG folders and a documents tree; removed with the object.
class Sandbox {
 public:
  Sandbox(DocumentsEntry entry, DocumentsFolder folder) {
    std::string pattern = (fs::temp_directory_path() / "permissions-XXXXXX").string();
    // The canonical form has no links in it, so a temporary folder reached through a link cannot
    // upset comparisons with resolved paths.
    root = fs::canonical(mkdtemp(pattern.data()));
    home = root / "home";
    documents = home / "Documents";
    app_data = home / ".local/share" / kIdentifier;
    app_log = app_data / "logs";

    // The link has to be in place before anything is created below the documents path; otherwise
    // create_directories would put a plain folder there.
    if (folder == DocumentsFolder::SymbolicLink) {
      fs::create_directories(root / "real-docs");
      fs::create_directories(home);
      fs::create_directory_symlink(root / "real-docs", documents);
    }
    const fs::path editing = documents / "TESK Helper/Company/C1/Editing";
    fs::create_directories(editing);
    touch(editing / "report.docx");
    touch(editing / ".~lock.report.docx#");
    touch(editing / "~$port.docx");
    fs::create_directories(documents / ".hidden");
    touch(documents / ".hidden/doc.txt");
    fs::create_directories(root / "outside");
    fs::create_directories(home / "documents");  // a sibling of the documents folder, differing only in case
    touch(root / "outside/secret.txt");
    fs::create_symlink(root / "outside/secret.txt", documents / "escape");
    fs::create_symlink(editing / "report.docx", documents / "inside-link");
    // The target is never created, so this link leads outside the documents folder to a file that
    // does not exist.
    fs::create_symlink(root / "outside/new.txt", documents / "dangling");
    fs::create_directory_symlink(root / "outside", documents / "linkdir");
    fs::create_directories(app_log);
    touch(app_data / "settings.json");
    touch(app_log / "helper.log");
    // Lies outside the home folder, so it is reachable only once a test adds it to the runtime
    // scope.
    fs::create_directories(root / "picked/sub");
    touch(root / "picked/a.txt");
    touch(root / "picked/sub/b.txt");

    fs::create_directories(home / ".config");
    if (entry == DocumentsEntry::Present) {
      // The temporary stream is closed at the end of the statement, so the entry is on disk before
      // the resolver is built.
      std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    }
    base_directories::Environment environment;
    // Only HOME is given, which keeps the folder settings of the machine running the tests out of
    // the result.
    environment.variables = {{"HOME", home.string()}};
    authority = std::make_unique<PermissionAuthority>(main_window_grant(),
                                                      base_directories::DirectoryResolver(environment, kIdentifier));
  }
  ~Sandbox() {
    // The overload with an error code reports a failed removal there instead of throwing from the
    // destructor. Links in the tree are removed, not followed.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // "{docs}", "{root}", "{appdata}" and "{applog}" at the start of `text` stand for those folders.
  std::string expand(std::string text) const {
    // Text without a token, such as an absolute path or an empty string, comes back unchanged.
    for (const auto& [token, folder] :
         {std::pair{"{docs}", documents}, {"{root}", root}, {"{appdata}", app_data}, {"{applog}", app_log}}) {
      if (const auto at = text.find(token); at != std::string::npos) {
        text.replace(at, std::string_view(token).size(), folder.string());
      }
    }
    return text;
  }

  // Needs the parent folder to exist: a stream that fails to open reports nothing, and the file
  // would simply be absent.
  static void touch(const fs::path& file) { std::ofstream(file) << "x"; }

  fs::path root, home, documents, app_data, app_log;
  // The unique pointer also makes the sandbox impossible to copy, so the tree has one owner and is
  // removed once.
  std::unique_ptr<PermissionAuthority> authority;
  RuntimeFileScope runtime;
};

}  // namespace permissions::testing_support
