#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_client {

using HeaderPair = std::pair<std::string, std::string>;

// A final response head, after the redirects libcurl followed.
struct ResponseHead {
  long status = 0;
  std::string status_text;          // the code's reason phrase, "" for a code without one
  std::string url;                  // after redirects
  std::vector<HeaderPair> headers;  // lower-case names, one pair per header line
};

enum class FollowRedirects { No, Yes };

// Collects libcurl's header lines into heads: interim answers are skipped, folded lines joined,
// and a redirect that libcurl is about to follow is held back, since it may not follow it after
// all (then that redirect is the answer).
class HeadReader {
 public:
  explicit HeadReader(FollowRedirects follow) : follow_(follow) {}

  // Takes one header line; answers the head once its final blank line has arrived.
  std::optional<ResponseHead> take_line(std::string_view line, CURL* easy);
  // The redirect head held back, if any.
  std::optional<ResponseHead> take_held_back();

 private:
  FollowRedirects follow_;
  std::vector<HeaderPair> current_;
  std::optional<ResponseHead> held_back_;
};

}  // namespace http_client
