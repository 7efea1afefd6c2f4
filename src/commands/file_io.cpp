/*
 * Turns an errno value into the standard system category's message.
 */
#include "commands/file_io.h"

#include <system_error>

namespace helper::commands {

std::string os_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace helper::commands
