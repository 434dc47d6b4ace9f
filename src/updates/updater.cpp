/*
 * Finds, fetches and verifies updates over https. apply_update_channel turns the settings into an
 * Updater, check asks its endpoints in order until one gives a readable manifest, and download
 * fetches the offered package, verifies its signature and compares the signed comment with the
 * offer. Both network steps use the same GET, whose write callback enforces a size limit and
 * reports each piece, and ProgressThrottle thins those reports for the caller. Only versions made
 * of three plain numbers are accepted. Errors travel back as text.
 */
#include "updates/updater.h"

#include "http/https_client.h"
#include "process/paths.h"
#include "platform/folders.h"
#include "records/record.h"
#include "updates/minisign.h"
#include "util/log.h"
#include "util/text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

namespace ombrel::updates {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::commands::app";

// State of one transfer, shared between https_get and its write callback. on_piece receives the
// length of the new piece, not a running sum, and the total when it is known.
struct Sink {
  std::string body;
  std::uint64_t limit = 0;
  bool over = false;
  CURL* curl = nullptr;
  std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_piece;
};

// Returning less than was delivered makes curl abort with a write error; `over` records that the
// limit was the cause.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t len = size * n;
  // Tested before appending, so the body never exceeds the limit: with a limit of 1048576 and
  // 1048000 bytes held, a piece of 1000 is refused.
  if (s->body.size() + len > s->limit) {
    s->over = true;
    return 0;  // ends the transfer
  }
  s->body.append(data, len);
  if (s->on_piece) {
    // curl reports -1 when the server announced no length, which is passed on as no total.
    curl_off_t total = -1;
    curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    s->on_piece(len, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
  }
  return len;
}

// GET over https only (redirects too), the body capped.
std::expected<std::string, std::string> https_get(const Updater& u, const std::string& url, std::uint64_t limit,
                                                  std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_piece) {
  http::curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("curl unavailable"));
  CURL* c = curl.get();
  // The values follow the field order of Sink. curl keeps a pointer to this object, so it must
  // live until the transfer is over.
  Sink sink{{}, limit, false, c, std::move(on_piece)};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Limits the whole transfer, redirects and body included, so it has to suffice for a full
  // package; the 15 seconds below cover connecting alone.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(u.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "ombrel-updater");
  // When empty, curl keeps its default root certificates.
  if (!u.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, u.ca_file.c_str());
  CURLcode rc = curl_easy_perform(c);
  // Goes before the test of rc, since a transfer cut at the limit also fails there, with a less
  // useful message.
  if (sink.over) return std::unexpected(fmt::format("{}: the download is larger than allowed", url));
  // The buffer starts zeroed, so an empty first character means curl left no details and the
  // general text for the code is used.
  if (rc != CURLE_OK) return std::unexpected(fmt::format("{}: {}", url, error[0] ? error : curl_easy_strerror(rc)));
  // curl counts an HTTP error page as a successful transfer, so the status needs its own test.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::unexpected(fmt::format("{}: HTTP status {}", url, status));
  // The explicit move matters: a member of a local object is not moved by a plain return, and a
  // whole package would be copied.
  return std::move(sink.body);
}

// Needs a "version" string and, under "platforms", an entry for kPlatformKey with "url" and
// "signature" strings. A manifest without this platform is thus treated like an unreadable one,
// and check goes on to the next endpoint.
std::optional<Offer> read_manifest(const std::string& body) {
  auto doc = records::parse_value(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto v = doc->find("version");
  auto platforms = doc->find("platforms");
  if (v == doc->end() || !v->is_string() || platforms == doc->end() || !platforms->is_object()) return std::nullopt;
  auto p = platforms->find(std::string(kPlatformKey));
  if (p == platforms->end() || !p->is_object()) return std::nullopt;
  auto url = p->find("url");
  auto sig = p->find("signature");
  if (url == p->end() || !url->is_string() || sig == p->end() || !sig->is_string()) return std::nullopt;
  return Offer{v->get<std::string>(), url->get<std::string>(), sig->get<std::string>()};
}

// The value of the `name:` field among the trusted comment's fields, which
// are separated by tabs or spaces.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string_view> found;
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    // The colon must follow the name directly: for "version", the field "version:1.2.0" gives
    // "1.2.0" and "versions:2" is passed over. Repeated separators give empty fields, which never
    // match.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      if (found) return std::nullopt;  // named twice: which one was meant is unclear
      found = field.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return found;
}

// The last segment of the URL's path, decoded.
std::optional<std::string> url_file_name(const std::string& url) {
  auto parsed = http::parse_curl_url(url);
  if (!parsed) return std::nullopt;
  // The query is not part of the path. Decoding happens before the split, so "/pkg/app%2D1.zip"
  // gives "app-1.zip" and an encoded slash separates segments too. A path ending in "/" has no
  // file name.
  auto path = http::url_part(parsed.get(), CURLUPART_PATH, CURLU_URLDECODE);
  if (!path) return std::nullopt;
  const auto slash = path->rfind('/');
  std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return name;
}

// The file signature covers the bytes only: an older package, genuinely
// signed, could be offered under any version. The trusted comment is signed
// too, so it must name the version and the file offered.
std::expected<void, std::string> signed_for_offer(std::string_view trusted_comment, const Offer& offer) {
  // Compared as text, and a missing or repeated field is refused as well.
  const auto version = comment_field(trusted_comment, "version");
  if (!version || *version != offer.version)
    return std::unexpected(fmt::format("The signature verification failed: the package is not signed as version {}",
                                       offer.version));
  // Fields end at a blank or tab, so a package whose decoded file name contains one can never
  // match.
  const auto file = comment_field(trusted_comment, "file");
  const auto offered_file = url_file_name(offer.url);
  if (!file || !offered_file || *file != *offered_file)
    return std::unexpected(fmt::format("The signature verification failed: the package is not signed as {}",
                                       offered_file.value_or(offer.url)));
  return {};
}

}  // namespace

std::optional<Version> parse_plain_version(std::string_view text) {
  Version v;
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', pos);
    if (i == 2) end = text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(pos, end - pos);
    // At most 9 digits keeps a part at or below 999999999, which fits 32 bits, so the conversion
    // below cannot overflow and its result needs no test.
    if (part.empty() || part.size() > 9 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    pos = end + 1;
  }
  return v;
}

fs::path update_channel_file() { return process::data_dir() / "update_channel.txt"; }

// Every obstacle means the stable channel: no documents folder, a file that cannot be opened, or
// text that is not UTF-8. Case and surrounding white space do not matter, so " Beta\n" selects
// beta.
bool beta_channel_selected(const fs::path& channel_file) {
  if (!platform::documents_dir()) return false;
  std::ifstream in(channel_file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string content = ss.str();
  if (!util::text::is_valid_utf8(content)) return false;
  return util::text::to_lower_ascii(util::text::trim_unicode(content)) == "beta";
}

// Beta addresses come first and the given ones after them, so check turns to the latter only when
// no beta address gives a readable manifest. Addresses that curl cannot parse are dropped from
// both groups.
std::vector<std::string> beta_endpoints(const std::vector<std::string>& endpoints) {
  std::vector<std::string> out;
  auto add = [&](std::string url) {
    if (http::parse_curl_url(url)) out.push_back(std::move(url));
  };
  for (const auto& e : endpoints) {
    std::string beta = e;
    // The search resumes behind the inserted name, so the loop ends even if that name contained
    // the stable one.
    for (auto p = beta.find(kStableManifest); p != std::string::npos; p = beta.find(kStableManifest, p + kBetaManifest.size()))
      beta.replace(p, kStableManifest.size(), kBetaManifest);
    add(std::move(beta));
  }
  for (const auto& e : endpoints) add(e);
  return out;
}

std::expected<Updater, std::string> apply_update_channel(const UpdaterSettings& settings,
                                                         std::string_view current_version, bool beta) {
  Updater u;
  u.current_version = current_version.empty() ? std::string(kDefaultCurrentVersion) : std::string(current_version);
  u.pubkey = settings.pubkey;
  u.endpoints = beta ? beta_endpoints(settings.endpoints) : settings.endpoints;
  // Tested after the channel is applied, because beta_endpoints may have dropped every address.
  if (u.endpoints.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
  if (!parse_plain_version(u.current_version))
    return std::unexpected(fmt::format("the running version '{}' is not a plain version", u.current_version));
  return u;
}

// The first readable manifest decides, whether it leads to an offer, to nothing newer or to an
// error; later endpoints are asked only after a failed fetch or an unreadable manifest.
std::expected<std::optional<Offer>, std::string> check(const Updater& updater) {
  const auto current = parse_plain_version(updater.current_version);
  if (!current) return std::unexpected(fmt::format("the running version '{}' is not a plain version", updater.current_version));
  // Each failed endpoint overwrites this text, so the caller sees the last failure, and this
  // wording only when the list is empty.
  std::string last_error = "Could not fetch a valid release JSON from the remote";
  for (const auto& endpoint : updater.endpoints) {
    // 1 << 20 limits a manifest to 1 MiB.
    auto body = https_get(updater, endpoint, 1 << 20, nullptr);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto offer = read_manifest(*body);
    if (!offer) {
      last_error = fmt::format("{}: not a release manifest", endpoint);
      continue;
    }
    // The version text names files later: only a plain version is taken.
    auto offered = parse_plain_version(offer->version);
    if (!offered) return std::unexpected(fmt::format("the offered version '{}' is not a plain version", offer->version));
    if (*offered <= *current) return std::optional<Offer>{};
    return std::optional<Offer>(std::move(*offer));
  }
  return std::unexpected(last_error);
}

std::optional<unsigned> ProgressThrottle::on_piece(std::uint64_t length, std::optional<std::uint64_t> total,
                                                   Clock::time_point now) {
  // Counted even while the total is unknown, so that a later percentage includes these bytes.
  downloaded_ += length;
  if (!total) return std::nullopt;
  // An announced size of 0 counts as complete, which avoids a division by zero. The clamp below
  // covers more bytes arriving than announced.
  double pct = *total == 0 ? 100.0 : static_cast<double>(downloaded_) * 100.0 / static_cast<double>(*total);
  pct = std::clamp(pct, 0.0, 100.0);
  const auto percent = static_cast<unsigned>(pct);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_time_).count();
  // Reports a higher whole percent at once and an unchanged one only after 201 ms. Of 1000 bytes,
  // 255 give 25; 3 more give 25.8, still 25, and stay silent until that time has passed.
  if (percent > last_percent_ || elapsed >= 201) {
    last_percent_ = percent;
    last_time_ = now;
    return percent;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> download(const Updater& updater, const Offer& offer,
                                                 const std::function<void(unsigned)>& progress) {
  ProgressThrottle throttle(ProgressThrottle::Clock::now());
  auto body = https_get(updater, offer.url, updater.max_package_bytes,
                        [&](std::uint64_t len, std::optional<std::uint64_t> total) {
                          // The throttle is fed even without a progress callback. It is captured
                          // by reference, which holds because the callback runs only inside
                          // https_get.
                          if (auto p = throttle.on_piece(len, total, ProgressThrottle::Clock::now()); p && progress)
                            progress(*p);
                        });
  if (!body) return std::unexpected(body.error());
  util::log::info(kLogTarget, "download finished");
  // The comment may be compared with the offer only after this call, which returns it once its own
  // signature holds. The body reaches the caller only after both checks.
  auto trusted = verify_minisign(*body, offer.signature, updater.pubkey);
  if (!trusted) return std::unexpected(trusted.error());
  if (auto bound = signed_for_offer(*trusted, offer); !bound) return std::unexpected(bound.error());
  return body;
}

}  // namespace ombrel::updates
