#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fetch_service {

// The process's one cookie jar: libcurl's cookie engine shared by every request of the service,
// saved to its own file after it changes. File format: a first line naming the format, then one
// Netscape cookie line per cookie; anything else reads as an empty jar.
class CookieJar {
 public:
  // Creates the folder if missing and opens (or creates) the file; fails when either is impossible.
  static std::expected<std::shared_ptr<CookieJar>, std::string> open(const std::filesystem::path& file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Makes the request take its cookies from, and give them to, this jar.
  void attach(CURL* request) const;
  // Called after a request's response head and again at its end: saves in the background when
  // the cookies differ from the last saved ones. `request` must be attached.
  void note_possible_change(CURL* request);
  // Waits until every pending save has reached the file (exit, tests).
  void flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  CookieJar(std::filesystem::path file, CURLSH* share);
  void write_pending();

  std::filesystem::path file_;
  CURLSH* share_;
  std::mutex locks_[CURL_LOCK_DATA_LAST];

  std::mutex save_mutex_;
  std::condition_variable saved_;
  std::string last_text_;
  std::string pending_text_;
  bool has_pending_ = false;
  bool writing_ = false;
};

// The jar file's text for libcurl's cookie lines, and back; nothing when the text is not a jar.
std::string jar_text(const std::string& cookie_lines);
std::optional<std::string> cookie_lines_of(const std::string& jar_text);

}  // namespace fetch_service
