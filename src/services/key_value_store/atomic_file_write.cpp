#include "atomic_file_write.h"

#include "file_io/atomic_file_write.h"

namespace key_value_store {

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  // A symbolic link keeps pointing at the saved file instead of being replaced by it.
  const file_io::AtomicWriteOptions options{
      .temporary_name = file_io::TemporaryName::HiddenCounter,
      .mode = file_io::FileMode::UmaskDefault,
      .on_failure = file_io::OnFailure::RemoveTemporary,
      .missing_folders = file_io::MissingFolders::Create,
      .symbolic_link = file_io::SymbolicLink::WriteThrough,
      .before_rename = {},
  };
  auto written = file_io::write_file_atomically(path, bytes, options);
  if (!written) return std::unexpected(written.error().reason);
  return {};
}

}  // namespace key_value_store
