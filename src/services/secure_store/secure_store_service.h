#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "webview_framework/service.h"

namespace secure_store {

// The page's secure store: "secure-store|initialize", "|load-client", "|create-client",
// "|get-record", "|save-record" and "|save", every one on a worker thread because key
// derivation and the snapshot's scrypt step take about a second each. `salt_path` is the file
// that, with the page's password, fixes the snapshot key.
//
// `first_opening`, when given, is the snapshot and password the page is expected to initialize
// first; their opening starts at once, so that the page's call finds it done.
struct FirstOpening {
    std::filesystem::path snapshot_path;
    std::string password;
};
std::unique_ptr<framework::Service> make_secure_store_service(std::filesystem::path salt_path,
                                                              std::optional<FirstOpening> first_opening);

}  // namespace secure_store
