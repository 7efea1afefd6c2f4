/*
 * Writes a file with one fixed set of options through the shared file_io writer, and turns its
 * error into the "I/O error: " form used elsewhere in this module.
 */
#include "services/secure_store/atomic_file.h"

#include <string_view>

#include "file_io/atomic_file_write.h"

namespace secure_store {

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> contents) {
    const file_io::AtomicWriteOptions options{
        .temporary_name = file_io::TemporaryName::RandomHex,
        .mode = file_io::FileMode::UmaskDefault,
        .on_failure = file_io::OnFailure::KeepTemporary,
        .missing_folders = file_io::MissingFolders::Fail,
        .symbolic_link = file_io::SymbolicLink::Replace,
        .before_rename = {},
    };
    // The view takes its length from the span, so zero bytes in the contents do not end it early.
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    auto written = file_io::write_file_atomically(path, bytes, options);
    if (!written) {
        return std::unexpected("I/O error: " + written.error().reason);
    }
    return {};
}

}  // namespace secure_store
