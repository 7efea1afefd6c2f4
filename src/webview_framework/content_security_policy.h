#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_table.h"

namespace framework {

// A policy as an ordered list of directives, each a name with its sources.
class ContentSecurityPolicy {
 public:
  static ContentSecurityPolicy parse(std::string_view text);

  // Adds `source` to `directive` (creating it) unless it is already there.
  void add_source(std::string_view directive, std::string_view source);
  const std::vector<std::string>* sources(std::string_view directive) const;
  std::string to_string() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> directives_;
};

// The placeholders a page may carry where the server puts a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__HELPER_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__HELPER_STYLE_NONCE__";

// Extends `policy` for one served HTML page: replaces the page's nonce placeholders with new random
// nonces (rewriting `html`), adds 'self', the nonces and the hashes to script-src/style-src, and
// adds the isolation frame's source to default-src and the bulk lane's to connect-src when given.
std::string policy_for_page(std::string_view policy, std::string& html, const std::vector<CspHash>& hashes,
                            std::string_view frame_source, std::string_view connect_source = {});

}  // namespace framework
