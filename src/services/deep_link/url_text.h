#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace deep_link {

// The link as a browser's URL parser reads it and writes it out again: scheme in lower case,
// characters the URL Standard escapes percent-encoded. Nothing when the text is not an absolute URL.
std::optional<std::string> url_text(std::string_view input);

// The scheme of a text that `url_text` produced.
std::string_view scheme_of(std::string_view url);

}  // namespace deep_link
