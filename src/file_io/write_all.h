#pragma once

#include <cstddef>

namespace file_io {

// Writes every byte, retrying short writes and interruptions. Answers 0, or the errno of the write
// that failed, which errno still holds.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace file_io
