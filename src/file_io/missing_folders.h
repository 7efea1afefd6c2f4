#pragma once

namespace file_io {

// Whether folders missing on the way to a file are made or are a failure.
enum class MissingFolders { Fail, Create };

}  // namespace file_io
