#pragma once

#include <filesystem>
#include <memory>

#include "services/secure_store/prepared_opening.h"

#include "webview_framework/service.h"

namespace secure_store {

// The page's secure store: "secure-store|initialize", "|load-client", "|create-client",
// "|get-record", "|save-record" and "|save", every one on a worker thread because key
// derivation and the snapshot's scrypt step take about a second each. `salt_path` is the file
// that, with the page's password, fixes the snapshot key.
//
// `prepared`, when given, is an opening of the page's first snapshot started ahead (`open_ahead`).
std::unique_ptr<framework::Service> make_secure_store_service(std::filesystem::path salt_path,
                                                              std::shared_ptr<PreparedOpening> prepared);

}  // namespace secure_store
