#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper::commands {

// The components of a decoded entry name that are kept below the destination: the name is split
// at "/", and empty components and ".." are dropped, so no entry can leave the destination.
// "\" is an ordinary character. An empty result means the entry names nothing.
std::vector<std::string> kept_components(std::string_view name);

// A name ending in "/" or "\" is a folder entry, which creates nothing.
bool is_folder_entry(std::string_view name);

// The components joined with "/", as reported to the page.
std::string join_relative(const std::vector<std::string>& components);

}  // namespace helper::commands
