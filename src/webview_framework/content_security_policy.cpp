/*
 * Builds the Content-Security-Policy text for one page by parsing the configured policy into
 * directives, extending these and joining them again. Filling the page's placeholders yields the
 * nonces that go into the policy, so the rewritten HTML and the returned text belong together and
 * must be served as a pair. Directives keep the order in which they were parsed or added.
 */
#include "content_security_policy.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace framework {

namespace {

// Splits at whitespace of any length; blank text gives an empty list, which lets parse skip the
// gap after a trailing ";".
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::uint64_t random_nonce() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

// Replaces every placeholder with its own nonce and returns the nonces used.
std::vector<std::uint64_t> fill_nonces(std::string& html, std::string_view placeholder) {
  std::vector<std::uint64_t> nonces;
  for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    nonces.push_back(random_nonce());
    const std::string text = std::to_string(nonces.back());
    html.replace(at, placeholder.size(), text);
    // Resumes behind the inserted digits, whose length differs from the placeholder's.
    at += text.size();
  }
  return nonces;
}

void extend(ContentSecurityPolicy& policy, std::string_view directive, const std::vector<std::uint64_t>& nonces,
            const std::vector<CspHash>& hashes, CspHashKind kind) {
  const bool has_hash = std::any_of(hashes.begin(), hashes.end(), [&](const CspHash& h) { return h.kind == kind; });
  // With nothing to allow, the directive must not be created: an explicit script-src or style-src
  // replaces default-src for its kind of content, so an unneeded one would change what the page
  // may load.
  if (nonces.empty() && !has_hash) return;
  // A directive created here no longer falls back on default-src, so the page's own origin has to
  // be named beside the nonces and hashes.
  policy.add_source(directive, "'self'");
  for (const auto nonce : nonces) policy.add_source(directive, "'nonce-" + std::to_string(nonce) + "'");
  for (const auto& hash : hashes)
    if (hash.kind == kind) policy.add_source(directive, hash.value);
}

}  // namespace

ContentSecurityPolicy ContentSecurityPolicy::parse(std::string_view text) {
  ContentSecurityPolicy policy;
  std::size_t start = 0;
  while (start <= text.size()) {
    // The last directive has no ";" after it, so npos is clamped to the text's size; start then
    // becomes size + 1 and ends the loop. For "a b;c" the pieces are [0, 3) and [4, 5).
    const auto end = std::min(text.find(';', start), text.size());
    auto words = split_words(text.substr(start, end - start));
    if (!words.empty()) {
      std::string name = words.front();
      words.erase(words.begin());
      policy.directives_.emplace_back(std::move(name), std::move(words));
    }
    start = end + 1;
  }
  return policy;
}

void ContentSecurityPolicy::add_source(std::string_view directive, std::string_view source) {
  auto found = std::find_if(directives_.begin(), directives_.end(), [&](const auto& d) { return d.first == directive; });
  if (found == directives_.end()) {
    directives_.emplace_back(std::string(directive), std::vector<std::string>{});
    found = std::prev(directives_.end());
  }
  auto& list = found->second;
  if (std::find(list.begin(), list.end(), source) == list.end()) list.emplace_back(source);
}

// Null means the directive is absent, which differs from an empty list: a directive that is
// present without sources.
const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
  const auto found =
      std::find_if(directives_.begin(), directives_.end(), [&](const auto& d) { return d.first == directive; });
  return found == directives_.end() ? nullptr : &found->second;
}

std::string ContentSecurityPolicy::to_string() const {
  std::string out;
  for (const auto& [name, list] : directives_) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : list) out += " " + source;
  }
  return out;
}

std::string policy_for_page(std::string_view policy_text, std::string& html, const std::vector<CspHash>& hashes,
                            std::string_view frame_source, std::string_view connect_source) {
  auto policy = ContentSecurityPolicy::parse(policy_text);
  extend(policy, "script-src", fill_nonces(html, kScriptNoncePlaceholder), hashes, CspHashKind::Script);
  extend(policy, "style-src", fill_nonces(html, kStyleNoncePlaceholder), hashes, CspHashKind::Style);
  if (!frame_source.empty()) policy.add_source("default-src", frame_source);
  // A new connect-src starts from what default-src allowed, so adding the lane takes nothing away.
  if (!connect_source.empty() && (policy.sources("connect-src") || policy.sources("default-src"))) {
    // If neither directive exists, connections are unrestricted and a new connect-src would narrow
    // them, so the outer test leaves the policy alone. Otherwise "default-src 'self'" gains
    // "connect-src 'self'" plus the lane. A frame source added above is copied along with the
    // rest.
    if (!policy.sources("connect-src"))
      for (const auto& source : *policy.sources("default-src")) policy.add_source("connect-src", source);
    policy.add_source("connect-src", connect_source);
  }
  return policy.to_string();
}

}  // namespace framework
