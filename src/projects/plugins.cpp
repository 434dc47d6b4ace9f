/*
 * Serves the plug-in catalogue over HTTP and keeps the installed flags in a JSON file. Reading
 * starts from the built-in list and lays the stored flags over it, so the file cannot add entries
 * or change their texts. A toggle loads that merged list, changes one flag, writes the whole list
 * back and replies with it, in the same form as the plain GET. Both handlers do their file work
 * inside run_blocking and build the reply afterwards.
 */
#include "projects/plugins.h"

#include "process/paths.h"
#include "platform/atomic_file.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel::projects {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

// The order here is the order clients see, and the ids are what the stored flags are matched by.
// Changing an id drops the flag saved under the old one.
records::PluginCatalogue builtin_catalogue() {
  struct Entry {
    const char* id;
    const char* name;
    const char* desc;
  };
  static constexpr Entry kEntries[] = {
      {"lonworks", "Lonworks", "LonTalk (Lonworks) 통신 프로토콜"},
      {"dnp3", "DNP3", "전력망, 수처리 등 분산 인프라 표준 통신망"},
      {"ethercat", "EtherCAT", "초고속 산업용 이더넷 필드버스"},
      {"n2bus", "N2 Bus", "Johnson Controls 호환 레거시 N2 프로토콜"},
      {"mbus", "M-Bus", "원격 검침(전력, 가스, 수도) 전용 미터 버스 프로토콜"},
      {"s7", "S7", "Siemens S7 (S7-300/400/1200/1500) PLC 전용 통신 프로토콜"},
      {"secsgem", "SECS/GEM", "반도체 및 디스플레이 장비 표준 통신 프로토콜"},
      {"euromap", "Euromap", "플라스틱 및 고무 사출 성형기 표준 인터페이스"},
      {"mtconnect", "MTConnect", "공작기계 등 제조 장비 데이터 수집 개방형 표준"},
      {"cclink", "CC-Link", "제조 현장의 다양한 제어기기를 연결하는 고속 필드버스"},
  };
  records::PluginCatalogue out;
  for (const auto& e : kEntries) out.push_back({e.id, e.name, false, e.desc, true});
  return out;
}

Reply catalogue_reply(const records::PluginCatalogue& entries) {
  return Reply::json({{"status", "success"}, {"plugins", records::to_value(entries)}});
}

asio::awaitable<Reply> get_plugins(Request&) {
  auto entries = co_await util::rt::run_blocking([] { return load_plugin_catalogue(); });
  co_return catalogue_reply(entries);
}

asio::awaitable<Reply> toggle_plugin(Request& req) {
  auto body = records::read_json_body<records::PluginTogglePayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Capturing by reference works because the coroutine's frame, which holds body, stays alive
  // while it waits for this result. An unknown id returns before the save, so the file is left as
  // it was.
  auto outcome = co_await util::rt::run_blocking([&]() -> std::expected<records::PluginCatalogue, std::string> {
    const records::PluginTogglePayload& payload = *body;
    auto entries = load_plugin_catalogue();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == payload.id; });
    if (it == entries.end()) return std::unexpected(std::string("플러그인을 찾을 수 없습니다."));
    it->installed = payload.installed;
    if (auto saved = save_plugin_catalogue(entries); !saved) return std::unexpected("저장 실패: " + saved.error());
    return entries;
  });
  // A body that cannot be read is answered with a rejection above; an unknown id or a failed save
  // is answered with JSON whose status is "error".
  if (!outcome) co_return Reply::json({{"status", "error"}, {"message", outcome.error()}});
  co_return catalogue_reply(*outcome);
}

}  // namespace

fs::path plugins_file() { return process::data_dir() / "plugins.json"; }

records::PluginCatalogue load_plugin_catalogue() {
  auto entries = builtin_catalogue();
  auto text = platform::read_file(plugins_file());
  if (!text || !util::text::is_valid_utf8(*text)) return entries;
  auto stored = records::read_json<records::PluginCatalogue>(*text);
  if (!stored) return entries;
  // Only the installed flags are taken over; names and texts stay built in.
  for (const auto& s : *stored) {
    // Stored ids without a built-in entry are ignored, and built-in entries absent from the file
    // keep their default. If the file repeats an id, its last flag wins.
    for (auto& e : entries) {
      if (e.id == s.id) {
        e.installed = s.installed;
        break;
      }
    }
  }
  return entries;
}

std::expected<void, std::string> save_plugin_catalogue(const records::PluginCatalogue& entries) {
  const fs::path file = plugins_file();
  std::error_code ec;
  // The error code is not looked at here: without the folder the write below fails, and its error
  // is what the caller gets.
  fs::create_directories(file.parent_path(), ec);
  return platform::write_file_atomically(file, records::write_json_pretty(entries), 0644);
}

void register_plugin_routes(http::Router& router) {
  router.route("GET", "/api/plugins", get_plugins);
  router.route("POST", "/api/plugins/toggle", toggle_plugin);
}

}  // namespace ombrel::projects
