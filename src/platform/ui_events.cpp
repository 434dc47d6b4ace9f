#include "platform/ui_events.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ombrel::platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<const UiEventSink> g_sink;
std::atomic<bool> g_wanted{false};

}  // namespace

void set_ui_event_sink(UiEventSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink ? std::make_shared<const UiEventSink>(std::move(sink)) : nullptr;
  g_wanted = g_sink != nullptr;
}

bool ui_events_wanted() { return g_wanted.load(std::memory_order_relaxed); }

bool emit_ui_event(std::string_view name, const std::string& payload_json) {
  std::shared_ptr<const UiEventSink> sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  // Called outside the lock: a sink may take its time handing the event on.
  if (!sink) return false;
  (*sink)(name, payload_json);
  return true;
}

}  // namespace ombrel::platform
