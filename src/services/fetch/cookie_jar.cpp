/*
 * Keeps one libcurl cookie store for many requests and mirrors it to a file. Opening checks the
 * file's text and loads its lines into a curl share; attach then joins each request to that share.
 * After a request, note_possible_change turns the whole store into text and, when it differs,
 * leaves it for a single background writer. The locks_ guard libcurl's shared data, while
 * save_mutex_ guards the texts and flags of saving.
 */
#include "services/fetch/cookie_jar.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include "http_client/easy_request.h"
#include "services/fetch/jar_file.h"
#include "logging/log.h"

namespace fetch_service {
namespace {

constexpr std::string_view kFormatLine = "# tesk-helper cookie jar 1";

std::size_t field_count(std::string_view line) {
  // Fields are one more than the tabs between them: six tabs make seven fields.
  return static_cast<std::size_t>(std::ranges::count(line, '\t')) + 1;
}

}  // namespace

std::string jar_text(const std::string& cookie_lines) { return std::string(kFormatLine) + "\n" + cookie_lines; }

// One unfit line rejects the whole text, so a damaged file is never loaded in part. Empty lines
// are skipped, and a text with only the format line gives an empty string, not nullopt.
std::optional<std::string> cookie_lines_of(const std::string& text) {
  std::istringstream stream(text);
  std::string line;
  if (!std::getline(stream, line) || line != kFormatLine) return std::nullopt;
  std::string lines;
  while (std::getline(stream, line)) {
    if (line.empty()) continue;
    // libcurl's own lines: seven tab-separated fields, HttpOnly cookies marked by a prefix.
    if (field_count(line) != 7 || line.find_first_of("\r\0", 0, 2) != std::string::npos) return std::nullopt;
    if (line.starts_with('#') && !line.starts_with("#HttpOnly_")) return std::nullopt;
    lines += line + "\n";
  }
  return lines;
}

std::expected<std::shared_ptr<CookieJar>, std::string> CookieJar::open(const std::filesystem::path& file) {
  auto text = open_jar_file(file);
  if (!text) return std::unexpected(text.error());
  // The easy handle below needs libcurl set up; creating a request does that once per process.
  if (auto probe = http_client::EasyRequest::create("http://localhost/"); !probe) return std::unexpected(probe.error());

  CURLSH* share = curl_share_init();
  if (share == nullptr) return std::unexpected("could not create the cookie jar");
  // The jar owns the share from here on, so the error returns below free it through the
  // destructor.
  std::shared_ptr<CookieJar> jar(new CookieJar(file, share));
  // The callbacks get this raw pointer back and pick one mutex per kind of shared data, so it must
  // be set before any handle is attached.
  curl_share_setopt(share, CURLSHOPT_USERDATA, jar.get());
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CookieJar*>(user)->locks_[data].lock();
  });
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<CookieJar*>(user)->locks_[data].unlock();
  });
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return std::unexpected("could not create the cookie jar");
  }

  const auto lines = cookie_lines_of(*text);
  if (!lines && !text->empty()) logging::warn("fetch", "the cookie jar " + file.string() + " is not readable; starting empty");
  if (lines && !lines->empty()) {
    // A short-lived handle is the way into the store: lines set on it land in the share it is
    // attached to. It is gone at the end of this block, before the jar is handed out.
    std::unique_ptr<CURL, http_client::CurlEasyDeleter> loader(curl_easy_init());
    if (!loader) return std::unexpected("could not create the cookie jar");
    jar->attach(loader.get());
    std::istringstream stream(*lines);
    std::string line;
    while (std::getline(stream, line)) curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, line.c_str());
  }
  // Rebuilt through jar_text so that it can be compared with later snapshots. An empty file leaves
  // this empty, which differs even from the text of a jar without cookies, so the first snapshot
  // is saved.
  jar->last_text_ = lines ? jar_text(*lines) : *text;
  return jar;
}

CookieJar::CookieJar(std::filesystem::path file, CURLSH* share) : file_(std::move(file)), share_(share) {}

CookieJar::~CookieJar() {
  // The detached writer uses this object, so it must have ended before the members go.
  flush();
  curl_share_cleanup(share_);
}

void CookieJar::attach(CURL* request) const {
  curl_easy_setopt(request, CURLOPT_SHARE, share_);
  // An empty file name switches the cookie engine on without reading any file.
  curl_easy_setopt(request, CURLOPT_COOKIEFILE, "");
}

void CookieJar::note_possible_change(CURL* request) {
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(request, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
  std::string lines;
  for (const curl_slist* item = list; item != nullptr; item = item->next) lines += std::string(item->data) + "\n";
  curl_slist_free_all(list);
  std::string text = jar_text(lines);

  std::lock_guard lock(save_mutex_);
  if (text == (has_pending_ ? pending_text_ : last_text_)) return;
  // Only the newest text is kept: several changes during one slow write lead to just one more
  // write.
  pending_text_ = std::move(text);
  has_pending_ = true;
  // A running writer looks at has_pending_ again before it stops, so it picks this text up and no
  // second thread is needed.
  if (writing_) return;
  writing_ = true;
  std::thread([this] { write_pending(); }).detach();
}

void CookieJar::write_pending() {
  std::unique_lock lock(save_mutex_);
  while (has_pending_) {
    std::string text = std::move(pending_text_);
    has_pending_ = false;
    // The file is written without the lock, so requests can leave newer text meanwhile and the
    // loop then goes round again.
    lock.unlock();
    const auto written = write_jar_file(file_, text);
    if (!written) logging::warn("fetch", "could not save the cookie jar: " + written.error());
    lock.lock();
    last_text_ = std::move(text);
  }
  // Cleared under the same hold of the lock as the last look at has_pending_, so no text can slip
  // in between and stay unwritten.
  writing_ = false;
  saved_.notify_all();
}

void CookieJar::flush() {
  std::unique_lock lock(save_mutex_);
  saved_.wait(lock, [this] { return !writing_; });
}

}  // namespace fetch_service
