/*
 * Polls one port and turns the words it reads into tag values. Settings entries and read blocks
 * are first worked out into a PortSettings and a shared, constant PortPlan, so that a cycle parses
 * no mapping again. PortLoop::run then alternates cycle(), which fills a Batch with raw words for
 * the sink, and pause(), until current() turns false. Decoding happens later, through the plan
 * each batch carries, so a batch stays readable after the loop has changed its blocks or ended.
 * Queued writes use the same session as the reads and are carried out between them on the loop's
 * thread.
 */
#include "modbus/modbus_native_port.h"

#include "modbus/modbus_decode.h"
#include "expr/modbus_expr.h"
#include "modbus/modbus_stats.h"
#include "modbus/modbus_native.h"
#include "modbus/modbus_write.h"
#include "util/log.h"
#include "util/number_text.h"
#include "util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

namespace ombrel::modbus {

namespace {

constexpr std::string_view kPrefix = "[Native Modbus]";
// pause() is cut into steps of this length, so a stop or restart is noticed between steps even
// during a long back-off.
constexpr auto kPauseStep = std::chrono::milliseconds(500);

std::string lower_trim(std::string_view s) { return util::text::to_lower_ascii(util::text::trim_ascii(s)); }

// A missing or unparsable text leaves the target at its default. The caller picks max to fit T,
// otherwise the cast would cut the number.
template <class T>
void apply_uint(const std::optional<std::string>& text, T& target, std::uint64_t max) {
  if (!text) return;
  if (auto v = parse_setting_uint(*text, max)) target = static_cast<T>(*v);
}

}  // namespace

// from_chars takes no plus sign, so one is stripped first: "+50" gives 50, while "+", "-5" and
// "++5" give nothing. The end pointer check turns down trailing characters such as "50ms", and a
// number too large for 64 bits comes back as an error code.
std::optional<std::uint64_t> parse_setting_uint(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

PortSettings resolve_port_settings(const std::string& port_key, const std::string& device,
                                   const std::vector<records::ModbusBlock>& blocks,
                                   const std::vector<records::RtuConfig>& rtu,
                                   const std::vector<records::TcpConfig>& tcp) {
  PortSettings s;
  const std::string key = lower_trim(port_key);
  // The lowered key serves only for comparing; the device path goes into the line settings with
  // its case kept, since paths can be case-sensitive.
  s.serial = key.starts_with("com") || key.starts_with("/dev/");
  if (s.serial) {
    s.line.device = device;
    for (const auto& c : rtu) {
      if (lower_trim(c.port) != key) continue;
      apply_uint(c.baudRate, s.line.baud_rate, UINT32_MAX);
      // A text other than "5", "6" or "7" counts as 8 data bits; an absent one keeps the default.
      // Stop bits and parity fall back in the same way, to 1 and none.
      if (c.dataBits) s.line.data_bits = (*c.dataBits == "5") ? 5 : (*c.dataBits == "6") ? 6 : (*c.dataBits == "7") ? 7 : 8;
      if (c.stopBits) s.line.stop_bits = *c.stopBits == "2" ? 2 : 1;
      if (c.parity) {
        auto p = util::text::to_lower_ascii(*c.parity);
        s.line.parity = p == "odd" ? Parity::odd : p == "even" ? Parity::even : Parity::none;
      }
      apply_uint(c.timeout, s.timeout_ms, UINT64_MAX);
      apply_uint(c.retryCount, s.retry_count, UINT32_MAX);
      apply_uint(c.frameDelay, s.frame_delay_ms, UINT64_MAX);
      break;
    }
  } else {
    const std::string host = lower_trim(std::string_view(port_key).substr(0, port_key.find(':')));
    for (const auto& c : tcp) {
      if (!c.ip) continue;
      bool match = false;
      std::string_view ips = *c.ip;
      std::vector<std::string> hosts;
      while (true) {
        auto comma = ips.find(',');
        hosts.emplace_back(util::text::trim_ascii(ips.substr(0, comma)));
        match |= lower_trim(hosts.back()) == host;
        if (comma == std::string_view::npos) break;
        ips.remove_prefix(comma + 1);
      }
      if (!match) continue;
      s.tcp_hosts = std::move(hosts);
      apply_uint(c.timeout, s.timeout_ms, UINT64_MAX);
      apply_uint(c.retryCount, s.retry_count, UINT32_MAX);
      apply_uint(c.frameDelay, s.frame_delay_ms, UINT64_MAX);
      break;
    }
  }
  s.line.timeout_ms = s.timeout_ms;
  // A TCP connect gets at least a second: a 200 ms timeout still applies to requests, but
  // connecting may take 1000 ms.
  s.connect_timeout_ms = s.serial ? s.timeout_ms : std::max<std::uint64_t>(s.timeout_ms, 1000);
  s.session_slave_id = blocks.empty() ? 1 : blocks.front().slaveId;
  return s;
}

// A function code outside 1 to 4 gives an empty plan, so words read for such a block yield no
// values.
BlockPlan plan_block_values(const records::ModbusBlock& block) {
  BlockPlan plan;
  plan.bits = block.fc == 1 || block.fc == 2;
  plan.registers = block.fc == 3 || block.fc == 4;
  if (!plan.bits && !plan.registers) return plan;
  for (const auto& [name, mappings] : block.mapping) {
    auto offset = parse_setting_uint(name, SIZE_MAX);
    if (!offset) continue;
    for (const auto& m : mappings) {
      PlannedMapping p;
      p.offset = *offset;
      // Points into the caller's block, so the block's mapping must be neither changed nor
      // destroyed while the plan is in use.
      p.mapping = &m;
      p.bit = plan.bits;
      p.type = register_type_of(m.dataType);
      p.order = byte_order_of(m.byteOrder);
      p.words_needed = plan.bits ? 1 : register_words_needed(p.type);
      // Bits are carried as read; apply_expression leaves the value alone
      // for blank expressions anyway.
      p.expression = plan.registers && m.readExpr && !util::text::trim_unicode(*m.readExpr).empty();
      // Position within this block only; make_port_plan replaces it with the position within the
      // port.
      p.index = static_cast<std::uint32_t>(plan.mappings.size());
      // Adds 0 or 1. With a count of 10, a two-word value at offset 8 is counted, while one at
      // offset 9 would need word 10 and is not. The mapping is planned either way, and readers
      // check the range again.
      plan.values_when_whole += p.offset + p.words_needed <= block.count;
      plan.mappings.push_back(p);
    }
  }
  return plan;
}

// The blocks are moved to their final place before any plan is made, because the plans point into
// them. Returning the plan as const keeps those pointers valid for every holder.
std::shared_ptr<const PortPlan> make_port_plan(std::vector<records::ModbusBlock> blocks) {
  auto port = std::make_shared<PortPlan>();
  port->blocks = std::move(blocks);
  port->plans.reserve(port->blocks.size());
  for (const auto& b : port->blocks) {
    auto& plan = port->plans.emplace_back(plan_block_values(b));
    // Numbers the mappings on across blocks: blocks with 3 and 2 mappings get 0 to 2 and 3 to 4,
    // and values ends at 5.
    for (auto& m : plan.mappings) m.index = static_cast<std::uint32_t>(port->values++);
    port->words += b.count;
  }
  return port;
}

std::string polled_value_text(const PlannedMapping& m, double number) {
  if (m.bit) return number != 0 ? "1" : "0";
  return register_value_text(m.type, number);
}

std::string polled_value_text(const PlannedMapping& m, double number, const std::string* text) {
  return text ? *text : polled_value_text(m, number);
}

std::optional<double> polled_cache_value(const PlannedMapping& m, double number, const std::string* text) {
  if (text) return parse_cache_value(*text);
  // A float's cache value is the one its shortest text reads back as, as for
  // every value the ingest route takes.
  if (!m.bit && m.type == RegisterType::float32)
    return parse_cache_value(register_value_text(RegisterType::float32, number));
  return number;
}

namespace detail {

// The expression works on the value's text, not on the double, so it sees the same text the value
// would have without an expression.
std::string expression_text(const PlannedMapping& m, double number) {
  return expr::apply_expression(polled_value_text(m, number), m.mapping->readExpr);
}

// The caller must have checked that offset plus words_needed lies within words, as Batch::each
// does; neither the index nor subspan checks it.
double planned_number(const PlannedMapping& m, std::span<const std::uint16_t> words) {
  if (m.bit) return words[m.offset] != 0 ? 1.0 : 0.0;
  return register_value_number(words.subspan(m.offset, m.words_needed), m.type, m.order);
}

}  // namespace detail

// The start position is taken before the words are added, so the two steps must stay in this
// order. Ten words of block 0 followed by four of block 1 give the entries {0, 0, 10} and {1, 10,
// 4}.
void append_block_read(std::size_t block, std::span<const std::uint16_t> words, Batch& out) {
  out.reads.push_back({static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(out.words.size()),
                       static_cast<std::uint32_t>(words.size())});
  out.words.insert(out.words.end(), words.begin(), words.end());
}

// A block read in full uses the count worked out in its plan; a shorter read is checked mapping by
// mapping with the same test as each(), so both agree on the number of values.
std::size_t Batch::size() const {
  std::size_t n = 0;
  for (const auto& read : reads) {
    const auto& block_plan = plan->plans[read.block];
    if (read.count == plan->blocks[read.block].count) {
      n += block_plan.values_when_whole;
      continue;
    }
    for (const auto& m : block_plan.mappings) n += m.offset + m.words_needed <= read.count;
  }
  return n;
}

std::vector<records::TagValueUpdate> Batch::updates() const {
  std::vector<records::TagValueUpdate> out;
  // The text pointer holds only during the call, since each() reuses one string for the next
  // value; polled_value_text returns a copy.
  each([&](const PlannedMapping& m, double number, const std::string* text) {
    out.emplace_back(m.mapping->key, m.mapping->type, polled_value_text(m, number, text));
  });
  return out;
}

PlcHaState port_failover_targets(const std::string& port_key, const PortSettings& settings) {
  PlcHaState ha = parse_plc_ha_targets(port_key);
  if (settings.serial || ha.primary != ha.secondary || settings.tcp_hosts.size() < 2) return ha;
  const auto colon = ha.primary.rfind(':');
  if (colon == std::string::npos) return ha;
  const std::string port = ha.primary.substr(colon);
  const std::string host = lower_trim(std::string_view(ha.primary).substr(0, colon));
  // Only the first two hosts form the pair; a port that matched a later one keeps its own address.
  if (lower_trim(settings.tcp_hosts[0]) != host && lower_trim(settings.tcp_hosts[1]) != host) return ha;
  ha.primary = settings.tcp_hosts[0] + port;
  ha.secondary = settings.tcp_hosts[1] + port;
  ha.current = ha.primary;
  return ha;
}

// 0 or 1 failures give 500 ms, then 1000, 2000, 4000 and 8000; from the sixth on, 16000 is cut to
// 10000. Capping the shift at 5 keeps it valid for any count.
std::chrono::milliseconds open_failure_pause(std::uint32_t failures) {
  if (failures < 2) return std::chrono::milliseconds(500);
  const std::uint32_t shift = std::min<std::uint32_t>(failures - 1, 5);
  return std::chrono::milliseconds(std::min<std::uint64_t>(500ull << shift, 10000));
}

// Only the newest blocks count: an offer not yet taken is replaced whole.
void PortFeed::offer(std::vector<records::ModbusBlock> blocks) {
  std::lock_guard lock(mutex_);
  next_ = std::move(blocks);
}

std::optional<std::vector<records::ModbusBlock>> PortFeed::take() {
  std::lock_guard lock(mutex_);
  // Empties the slot, so each offer is taken once. No offer differs from an offer of an empty
  // list, which does replace the blocks.
  return std::exchange(next_, std::nullopt);
}

// Members are initialised in the order the class declares them, and later ones read key_, plan_
// and settings_, so those must stay declared before their users.
PortLoop::PortLoop(std::string port_key, std::string device, std::vector<records::ModbusBlock> blocks,
                   const std::vector<records::RtuConfig>& rtu, const std::vector<records::TcpConfig>& tcp,
                   NativeEngineState engine, std::uint64_t generation, BatchSink sink)
    : key_(std::move(port_key)),
      device_(std::move(device)),
      plan_(make_port_plan(std::move(blocks))),
      stats_(key_),
      settings_(resolve_port_settings(key_, device_, plan_->blocks, rtu, tcp)),
      engine_(std::move(engine)),
      generation_(generation),
      sink_(std::move(sink)),
      ha_(port_failover_targets(key_, settings_)) {
  util::log::println(fmt::format("{} Started parallel loop for port: {} (timeout: {}ms, retry: {}times, frame_delay: {}ms)",
                           kPrefix, key_, settings_.timeout_ms, settings_.retry_count, settings_.frame_delay_ms));
  // At least 1 even when retries are set to 0, and set before the state is shared so that the
  // shared copy carries it.
  ha_.threshold = std::max<std::uint32_t>(settings_.retry_count, 1);
  if (!settings_.serial) share_failover_state(key_, ha_);
}

// Covers loops driven through cycle() alone; after run() the session has already been closed.
PortLoop::~PortLoop() { close_session(session_); }

// The generation check ends an old loop after a restart, when the run flag is set again but the
// counter has moved on.
bool PortLoop::current() const {
  return engine_.running->load() && engine_.generation->load() == generation_ && !(feed_ && feed_->retired());
}

void PortLoop::frame_delay() const {
  if (settings_.frame_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.frame_delay_ms));
}

// Empties the port's queue, so callers learn the reason now instead of waiting for a port that
// cannot be opened.
void PortLoop::answer_with_last_error() {
  for (auto& w : take_queued_writes(key_)) w.reply.answer(std::unexpected(last_error_));
}

// Logs at most about once every five seconds, but the error text and the failover step are brought
// up to date on every failure.
void PortLoop::report_open_failure(const std::string& error) {
  const auto now = std::chrono::steady_clock::now();
  const bool log_now = !last_failure_log_ || now - *last_failure_log_ > std::chrono::seconds(5);
  if (settings_.serial) {
    if (log_now) util::log::println(fmt::format("{} ✗ Cannot open port {}: {}", kPrefix, key_, error));
    last_error_ = fmt::format("Cannot open port {}: {}", key_, error);
  } else {
    // Copied before the failover step, which may change the current address, so that the messages
    // name the one that failed.
    const std::string failed = ha_.current;
    const std::string next = plc_ha_failover(ha_);
    if (next != failed) share_failover_state(key_, ha_);
    if (log_now) util::log::println(fmt::format("{} ✗ Failed to connect TCP port: {} (Next try: {})", kPrefix, failed, next));
    last_error_ = fmt::format("Failed to connect TCP port: {}", failed);
  }
  if (log_now) last_failure_log_ = now;
}

// Every early return hands back a batch without reads, which run() does not pass on.
Batch PortLoop::cycle() {
  if (feed_) {
    if (auto blocks = feed_->take()) {
      // Batches already handed on keep the plan they were read with.
      plan_ = make_port_plan(std::move(*blocks));
      settings_.session_slave_id = plan_->blocks.empty() ? 1 : plan_->blocks.front().slaveId;
    }
  }
  Batch batch;
  batch.plan = plan_;
  if (!current()) return batch;
  // One allocation for the cycle's words instead of a chain of regrowths.
  batch.reads.reserve(plan_->blocks.size());
  batch.words.reserve(plan_->words);

  std::optional<SessionTarget> target;
  std::string target_text;
  if (settings_.serial) {
    target = settings_.line;
    target_text = key_;
  } else {
    target_text = ha_.current;
    if (auto tcp = parse_tcp_address(ha_.current)) target = *tcp;
  }
  // After a failover the current address differs, so the session to the former one is closed here
  // and a new one opened below.
  if (target_text != last_target_) {
    close_session(session_);
    last_target_ = target_text;
  }
  // Kept before the check, because pause() uses it to choose between carrying out writes and
  // answering them with an error.
  target_ = target;
  if (!target) return batch;

  if (!session_.is_open()) {
    auto opened = open_session(session_, *target, settings_.connect_timeout_ms, settings_.session_slave_id);
    if (!opened) {
      // No slave is named, as the failure concerns the whole link.
      on_link_event(stats_, std::nullopt, false);
      if (open_failures_ < UINT32_MAX) ++open_failures_;
      report_open_failure(opened.error());
      answer_with_last_error();
      return batch;
    }
  }
  // Reached with an open session, new or kept, so only failures in a row count towards a failover
  // or a longer pause.
  if (!settings_.serial) ha_.fail_count = 0;
  open_failures_ = 0;

  // Writes go first, so this cycle's reads come after them.
  process_writes(*target);

  for (std::size_t i = 0; i < plan_->blocks.size(); ++i) {
    const auto& block = plan_->blocks[i];
    if (!current()) break;
    // A write waits for the gap before the next block, not for the cycle's
    // end: on a slow line a cycle takes long.
    if (i > 0 && has_queued_write(key_)) process_writes(*target);
    bool read = false;
    // A retry count of 2 means up to three attempts. The counter is 64 bits wide because a retry
    // count of UINT32_MAX would make this comparison true forever in 32 bits.
    for (std::uint64_t attempt = 0; attempt <= settings_.retry_count; ++attempt) {
      if (!session_.is_open()) {
        // A failed reopen gives up this block's remaining attempts but not the cycle; the next
        // block tries to open again.
        if (!open_session(session_, *target, settings_.connect_timeout_ms, settings_.session_slave_id)) {
          on_link_event(stats_, block.slaveId, false);
          break;
        }
      }
      auto words =
          session_read_into(session_, block.slaveId, block.fc, block.offset, block.count, settings_.timeout_ms, words_);
      on_link_event(stats_, block.slaveId, words.has_value());
      // A block whose attempts all fail adds nothing to the batch, and the blocks after it are
      // still read.
      if (words) {
        append_block_read(i, words_, batch);
        read = true;
        break;
      }
      frame_delay();
    }
    (void)read;
    frame_delay();
  }
  return batch;
}

// Takes the whole queue at once; each write claimed is answered exactly once, whichever branch it
// takes.
void PortLoop::process_writes(const SessionTarget& target) {
  for (auto& w : take_queued_writes(key_)) {
    // A write whose caller stopped waiting is not carried out.
    if (!w.reply.claim()) continue;
    if (settings_.serial)
      util::log::println(fmt::format("{} ★ Processing queued write on {}: slave={} fc={} addr={} val={}", kPrefix, key_,
                               w.slave_id, w.function_code, w.address, util::number_text::plain_decimal(w.value)));
    if (!session_.is_open()) {
      if (auto opened = open_session(session_, target, settings_.connect_timeout_ms, settings_.session_slave_id);
          !opened) {
        // Fails this write only; the next one in the queue tries to open the session anew.
        w.reply.answer(std::unexpected(fmt::format("Reconnect failed on {}: {}", key_, opened.error())));
        continue;
      }
    }
    auto r = w.function_code == 16
                 ? session_write_registers(session_, w.slave_id, w.address, w.words, settings_.timeout_ms)
                 : session_write(session_, w.slave_id, w.function_code, w.address, w.value, settings_.timeout_ms);
    // A refused write is answered without counting in the statistics and without a frame delay.
    if (r.refused) {
      w.reply.answer(std::unexpected(r.result.error()));
      continue;
    }
    if (settings_.serial && r.result) util::log::println(fmt::format("{} ✓ Write success on {}", kPrefix, key_));
    on_write_event(stats_, w.slave_id, r.result.has_value());
    if (r.reopen) util::log::println(fmt::format("{} ✗ Write failed on {} — connection will be reopened", kPrefix, key_));
    if (r.result)
      w.reply.answer(true);
    else
      w.reply.answer(std::unexpected(r.result.error()));
    frame_delay();
  }
}

void PortLoop::pause() {
  const auto wait = open_failure_pause(open_failures_);
  std::chrono::milliseconds waited{0};
  while (true) {
    // A write queued meanwhile goes out at once (or, while the port cannot
    // be opened, is answered with the reason at once).
    const auto step_end = std::chrono::steady_clock::now() + kPauseStep;
    while (wait_for_queued_write(key_, step_end) && current()) {
      if (open_failures_ > 0 || !target_)
        answer_with_last_error();
      else
        process_writes(*target_);
    }
    // Counts steps, not measured time: a wait of 500 ms is one step and 10000 ms is twenty.
    waited += kPauseStep;
    if (waited >= wait || !current()) break;
    // Reached only when the wait is longer than one step, which takes at least two open failures
    // in a row, so an error is the right answer.
    answer_with_last_error();
  }
}

void PortLoop::run() {
  while (current()) {
    Batch batch = cycle();
    // The sink's result is ignored: a collector that has gone does not end the loop, only
    // current() does.
    if (!batch.empty() && sink_) (void)sink_(std::move(batch));
    pause();
  }
  close_session(session_);
  util::log::println(fmt::format("{} Parallel loop stopped for port: {}", kPrefix, key_));
}

}  // namespace ombrel::modbus
