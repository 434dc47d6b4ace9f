#pragma once
// The poll loop of one communication port of the native Modbus engine: one
// serial line or one Modbus TCP device (optionally a redundant pair). It owns
// its session, carries out the queued serial writes of its port at the next
// gap (between two block reads, or at once while it pauses), reads every
// block and hands one batch of values per cycle on.
//
// Each loop runs on a thread of its own: libmodbus is blocking, and a line's
// requests are strictly one after another anyway.
#include "modbus/modbus_decode.h"
#include "modbus/modbus_session.h"
#include "modbus/modbus_stats.h"
#include "modbus/engine_state.h"
#include "records/command_results.h"
#include "records/port_settings.h"
#include "records/read_blocks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrel::modbus {

struct Batch;
// Hands a batch to the collector; false when the collector has gone.
using BatchSink = std::function<bool(Batch&&)>;

struct PortSettings {
  bool serial = false;
  SerialTarget line;  // serial only; line.timeout_ms mirrors timeout_ms
  std::uint64_t timeout_ms = 1000;
  std::uint32_t retry_count = 2;
  std::uint64_t frame_delay_ms = 50;
  std::uint64_t connect_timeout_ms = 1000;
  std::uint8_t session_slave_id = 1;
  // TCP: the addresses of the matching settings entry ("ip" may name a
  // redundant pair), trimmed, in order.
  std::vector<std::string> tcp_hosts;
};

// The failover state of a port: the addresses of its port text, or, when
// that names one address whose settings entry names a redundant pair, the
// pair's two hosts on the port's TCP port (the read blocks carry only the
// primary).
PlcHaState port_failover_targets(const std::string& port_key, const PortSettings& settings);

// Decimal digits with an optional leading "+", nothing else.
std::optional<std::uint64_t> parse_setting_uint(std::string_view text, std::uint64_t max);

// The settings of a port from its settings entry (first match), else the
// defaults. `device` is the serial path as configured.
PortSettings resolve_port_settings(const std::string& port_key, const std::string& device,
                                   const std::vector<records::ModbusBlock>& blocks,
                                   const std::vector<records::RtuConfig>& rtu,
                                   const std::vector<records::TcpConfig>& tcp);

// A block's mappings worked out once for every cycle: offsets parsed (names
// that are no offset left out), data types and byte orders resolved, blank
// read expressions dropped. Points into the block, which must outlive it.
struct PlannedMapping {
  std::size_t offset = 0;
  const records::TagMapping* mapping = nullptr;
  RegisterType type = RegisterType::unknown;
  ByteOrder order = ByteOrder::abcd;
  std::size_t words_needed = 1;
  bool bit = false;  // a coil or discrete input: "1" or "0"
  bool expression = false;
  std::uint32_t index = 0;  // position among all mappings of its port
};
struct BlockPlan {
  bool bits = false;       // function codes 1 and 2
  bool registers = false;  // function codes 3 and 4
  std::vector<PlannedMapping> mappings;
  std::size_t values_when_whole = 0;  // mappings within the block's count
};
BlockPlan plan_block_values(const records::ModbusBlock& block);

// The read blocks of one port and their plans. The loop and every batch it
// hands on share it: the collector may still hold batches after the loop has
// ended.
struct PortPlan {
  std::vector<records::ModbusBlock> blocks;
  std::vector<BlockPlan> plans;  // one per block, same order
  std::size_t values = 0;        // planned mappings in all
  std::size_t words = 0;         // registers or bits of all blocks
};
std::shared_ptr<const PortPlan> make_port_plan(std::vector<records::ModbusBlock> blocks);

// The text of a number read for the mapping.
std::string polled_value_text(const PlannedMapping& m, double number);

// The words of one cycle of one port, block by block as read. The port
// thread only copies words: values are decoded where they are taken (the
// collector, which writes each number to the tag cache), and value texts are
// made only where they are carried on (the ingest post, once a second).
struct Batch {
  struct BlockRead {
    std::uint32_t block = 0;  // index into plan->blocks
    std::uint32_t first = 0;  // into words
    std::uint32_t count = 0;  // words read
  };
  std::shared_ptr<const PortPlan> plan;
  std::vector<BlockRead> reads;
  std::vector<std::uint16_t> words;

  // Values in the batch: the mappings of each block within its words read.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  void clear() {
    reads.clear();
    words.clear();
  }
  // fn(const PlannedMapping&, double number, const std::string* text) for
  // every value in the order read; text is the result of the mapping's read
  // expression, or null when it has none.
  template <class Fn>
  void each(Fn&& fn) const;
  // Every value with its key, type and text, in the order read.
  std::vector<records::TagValueUpdate> updates() const;
};

// The text of a value as `each` gives it, and the number the tag cache
// takes (none when the text is no number).
std::string polled_value_text(const PlannedMapping& m, double number, const std::string* text);
std::optional<double> polled_cache_value(const PlannedMapping& m, double number, const std::string* text);

// One block read successfully, appended to `out` (whose plan holds it).
void append_block_read(std::size_t block, std::span<const std::uint16_t> words, Batch& out);

namespace detail {
std::string expression_text(const PlannedMapping& m, double number);
double planned_number(const PlannedMapping& m, std::span<const std::uint16_t> words);
}  // namespace detail

template <class Fn>
void Batch::each(Fn&& fn) const {
  std::string text;
  for (const auto& read : reads) {
    const std::span<const std::uint16_t> block_words(words.data() + read.first, read.count);
    for (const auto& m : plan->plans[read.block].mappings) {
      if (m.offset + m.words_needed > block_words.size()) continue;
      const double number = detail::planned_number(m, block_words);
      if (m.expression) {
        text = detail::expression_text(m, number);
        fn(m, number, &text);
      } else {
        fn(m, number, static_cast<const std::string*>(nullptr));
      }
    }
  }
}

// The pause after a cycle with this many consecutive open failures.
std::chrono::milliseconds open_failure_pause(std::uint32_t failures);

// The engine's hand-over to a running loop: the port's new read blocks when
// tags or port settings change (taken at the loop's next cycle, so the
// session stays open), or the end of the loop when the port has none left.
class PortFeed {
 public:
  void offer(std::vector<records::ModbusBlock> blocks);
  std::optional<std::vector<records::ModbusBlock>> take();
  void retire() { retired_.store(true); }
  bool retired() const { return retired_.load(); }

 private:
  std::mutex mutex_;
  std::optional<std::vector<records::ModbusBlock>> next_;
  std::atomic<bool> retired_{false};
};

class PortLoop {
 public:
  PortLoop(std::string port_key, std::string device, std::vector<records::ModbusBlock> blocks,
           const std::vector<records::RtuConfig>& rtu, const std::vector<records::TcpConfig>& tcp,
           NativeEngineState engine, std::uint64_t generation, BatchSink sink);
  ~PortLoop();

  // Takes new blocks from the feed at each cycle's start and ends when it is
  // retired.
  void follow(std::shared_ptr<PortFeed> feed) { feed_ = std::move(feed); }
  // Cycles until the engine is stopped or restarted, then closes the session.
  void run();
  // One cycle without its pause: writes, reads; the batch it made.
  Batch cycle();
  // The pause after a cycle: carries out writes as they are queued (answers
  // them with the last error while the port cannot be opened).
  void pause();
  bool current() const;

  const PortSettings& settings() const { return settings_; }
  const PlcHaState& failover() const { return ha_; }
  std::uint32_t consecutive_open_failures() const { return open_failures_; }
  const std::string& last_error() const { return last_error_; }

 private:
  void process_writes(const SessionTarget& target);
  void answer_with_last_error();
  void frame_delay() const;
  void report_open_failure(const std::string& error);

  std::string key_;
  std::string device_;
  std::shared_ptr<const PortPlan> plan_;
  std::vector<std::uint16_t> words_;  // the read buffer, reused
  StatsCursor stats_;
  PortSettings settings_;
  NativeEngineState engine_;
  std::uint64_t generation_;
  BatchSink sink_;
  std::shared_ptr<PortFeed> feed_;
  ModbusSession session_;
  std::string last_target_;
  std::optional<SessionTarget> target_;  // of the last cycle
  PlcHaState ha_;
  std::uint32_t open_failures_ = 0;
  std::string last_error_;
  std::optional<std::chrono::steady_clock::time_point> last_failure_log_;
};

}  // namespace ombrel::modbus
