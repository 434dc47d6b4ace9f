// The native Modbus engine against real slaves: TCP slaves on loopback
// addresses, RTU slaves behind socat pseudo-terminal pairs, and a local API
// served by our own HTTP server on a free port.
#include "modbus/modbus_native.h"
#include "modbus/modbus_native_port.h"
#include "modbus/value_collector.h"
#include "modbus/modbus_session.h"
#include "modbus/modbus_stats.h"
#include "modbus/modbus_write.h"
#include "tags/comm_events.h"
#include "tags/field_revision.h"
#include "http/router.h"
#include "http/server.h"
#include "support/ports.h"
#include "support/temp_home.h"
#include "tools/modbus_test_slave.h"
#include "util/text.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

namespace ombrel::modbus {
namespace {

using records::ModbusBlock;
using records::TagMapping;
using test::ModbusTestSlave;
using test::SlaveMode;
using namespace std::chrono_literals;

// Runs an io_context on a few threads for the awaitable parts.
class Runtime {
 public:
  // The work guard keeps run() from returning while no task is queued, so the threads are ready
  // before the first task and stay between tasks.
  Runtime() : work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // The order matters: stop() makes run() return even if tasks are left, and the threads must be
  // joined before io_ goes, and before their own destructors, which would end the process for a
  // thread still joinable.
  ~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // Starts the task on the pool and blocks the caller until it ends; an exception from the task is
  // thrown here again. To be called from the test's thread, as a pool thread would block itself.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
  }

 private:
  // Declared first, so it is built before the guard and the threads that use it and destroyed
  // after them.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// One tag fed from a register. The optional expression works on the decoded value, named x.
TagMapping mapping(std::string key, std::string data_type, std::string byte_order = "ABCD",
                   std::optional<std::string> expr = std::nullopt) {
  return TagMapping{std::move(key), "AV", std::move(data_type), std::move(byte_order), std::move(expr), std::nullopt};
}

// One read request with its mappings. The map's keys are word positions as text, counted from the
// start of the block and not from register 0.
ModbusBlock block(std::string port, std::uint8_t fc, std::uint16_t offset, std::uint16_t count,
                  std::map<std::string, std::vector<TagMapping>> m, std::uint8_t slave = 1) {
  return ModbusBlock{std::move(port), slave, fc, offset, count, "AV", std::move(m)};
}

// Flattens a batch for comparison. Of two updates with the same key the later one stays, so
// duplicates in a batch do not show here.
std::map<std::string, std::string> values_of(const modbus::Batch& b) {
  std::map<std::string, std::string> out;
  for (const auto& u : b.updates()) out[u.key] = u.value;
  return out;
}

// Port settings are text, as a user enters them. The short timeout and missing frame delay keep
// tests with dead devices quick.
records::TcpConfig tcp_config(std::string ip, std::string retry, std::string timeout = "300",
                              std::string frame_delay = "0") {
  records::TcpConfig c;
  c.ip = std::move(ip);
  c.retryCount = std::move(retry);
  c.timeout = std::move(timeout);
  c.frameDelay = std::move(frame_delay);
  return c;
}

// An engine that counts as running in generation 1, the number the port loops below are built
// with. The running flag sits behind a pointer, so a test can stop a loop through the state it
// handed over.
modbus::NativeEngineState running_state() {
  modbus::NativeEngineState s;
  s.running->store(true);
  s.generation->store(1);
  return s;
}

// With a threshold of 2 the first failure stays on the primary, and the second switches and sets
// the count back to 0. Two more are then needed to return, so the pair alternates for as long as
// both are dead.
TEST(ModbusPlcFailover, SwitchesAfterThresholdAndBack) {
  auto s = modbus::parse_plc_ha_targets(" 10.0.0.1:502 , 10.0.0.2:502 ");
  EXPECT_EQ(s.primary, "10.0.0.1:502");
  EXPECT_EQ(s.secondary, "10.0.0.2:502");
  s.threshold = 2;
  // The time of the last failover is shared by the whole process, so it is compared with its
  // earlier value and not with 0.
  const std::uint64_t before = modbus::last_plc_failover_ms().load();
  EXPECT_EQ(modbus::plc_ha_failover(s), "10.0.0.1:502");
  EXPECT_EQ(modbus::plc_ha_failover(s), "10.0.0.2:502");
  EXPECT_EQ(s.fail_count, 0u);
  EXPECT_GT(modbus::last_plc_failover_ms().load(), before);
  EXPECT_EQ(modbus::plc_ha_failover(s), "10.0.0.2:502");
  EXPECT_EQ(modbus::plc_ha_failover(s), "10.0.0.1:502");

  // Without a secondary there is nowhere to switch to: the count goes on past the threshold and is
  // not reset.
  auto single = modbus::parse_plc_ha_targets("10.0.0.1:502");
  single.threshold = 1;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(modbus::plc_ha_failover(single), "10.0.0.1:502");
  EXPECT_EQ(single.fail_count, 5u);
}

// Text that does not parse falls back to a default and never to a partial number: "abc" gives 9600
// baud, "7 " with its trailing space gives 8 data bits, and a frame delay of -5 gives 50 ms. "+0"
// does parse, so the retry count is a real 0.
TEST(ModbusPortSettings, SerialAndTcpEntriesWithFallbacks) {
  records::RtuConfig rtu;
  rtu.port = " /dev/ttyusb0 ";
  rtu.baudRate = "abc";
  rtu.dataBits = "7 ";
  rtu.parity = "EVEN";
  rtu.stopBits = "2";
  rtu.retryCount = "+0";
  rtu.frameDelay = "-5";
  // The first argument is the upper-case key that identifies the port, the second the path to
  // open. The settings entry matches in spite of its spaces and case.
  auto s = modbus::resolve_port_settings("/DEV/TTYUSB0", "/dev/ttyUSB0", {}, {rtu}, {});
  EXPECT_TRUE(s.serial);
  EXPECT_EQ(s.line.device, "/dev/ttyUSB0");  // opened under its own path, not the key
  EXPECT_EQ(s.line.baud_rate, 9600u);
  EXPECT_EQ(s.line.data_bits, 8);
  EXPECT_EQ(s.line.parity, modbus::Parity::even);
  EXPECT_EQ(s.line.stop_bits, 2);
  EXPECT_EQ(s.retry_count, 0u);
  EXPECT_EQ(s.frame_delay_ms, 50u);
  EXPECT_EQ(s.session_slave_id, 1);

  auto t = modbus::resolve_port_settings("10.0.0.2:502", "10.0.0.2:502",
                                 {block("10.0.0.2:502", 3, 0, 1, {}, 7)},
                                 {}, {tcp_config("10.0.0.9", "5"), tcp_config("10.0.0.1, 10.0.0.2", "4", "200")});
  EXPECT_FALSE(t.serial);
  EXPECT_EQ(t.retry_count, 4u);
  EXPECT_EQ(t.timeout_ms, 200u);
  EXPECT_EQ(t.connect_timeout_ms, 1000u);
  EXPECT_EQ(t.session_slave_id, 7);
}

// The pause doubles from the second failure on: 500, 1000, 2000, 4000, 8000, and then stays at
// 10000 where doubling would give 16000. The largest count checks that the doubling cannot
// overflow.
TEST(ModbusPortPause, GrowsWithOpenFailures) {
  const std::pair<std::uint32_t, int> cases[] = {{0, 500}, {1, 500}, {2, 1000}, {3, 2000},
                                                 {4, 4000}, {5, 8000}, {6, 10000}, {UINT32_MAX, 10000}};
  for (auto [failures, ms] : cases) EXPECT_EQ(modbus::open_failure_pause(failures).count(), ms) << failures;
}

// Position 2 holds 0xFFFF 0xFFFE, which is 4294967294 as UInt32, while Int16 takes only the first
// word, -1, and the expression makes it -2.00. PAST needs words 9 and 10 of a block of ten, and
// "x1" is not a position, so neither gives a value.
TEST(ModbusBlockValues, DecodesMappingsWithinWordsRead) {
  auto plan = modbus::make_port_plan(
      {block("x", 3, 100, 10,
             {{"0", {mapping("F", "Float32")}},
              {"+2", {mapping("U32", "UInt32"), mapping("I16", "Int16", "ABCD", "x*2")}},
              {"9", {mapping("PAST", "Float32")}},
              {"x1", {mapping("BAD", "Int16")}}}),
       block("x", 1, 0, 4, {{"3", {mapping("C", "Int16", "ABCD", "x+10")}}, {"4", {mapping("OUT", "Int16")}}})});
  EXPECT_EQ(plan->values, 6u);
  // A batch belongs to the plan it was made from, and the first argument of append_block_read is
  // the block's index in that plan.
  modbus::Batch out{plan, {}, {}};
  modbus::append_block_read(0, std::vector<std::uint16_t>{0x4148, 0x0000, 0xFFFF, 0xFFFE, 0, 0, 0, 0, 0, 1}, out);
  EXPECT_EQ(values_of(out), (std::map<std::string, std::string>{{"F", "12.5"}, {"U32", "4294967294"}, {"I16", "-2.00"}}));

  // The batch is emptied and used again, so the second comparison sees the values of the coil
  // block alone.
  out.clear();
  modbus::append_block_read(1, std::vector<std::uint16_t>{0, 0, 0, 1}, out);
  // Coils give 0 or 1 without the mapping's expression, which would have made this 11. OUT lies at
  // position 4, one past the last of the four coils.
  EXPECT_EQ(values_of(out), (std::map<std::string, std::string>{{"C", "1"}}));
}

// The collector keeps the newest value of each mapping for the post, and the
// cache gets the number the value's text reads as.
TEST(ModbusValueCollector, KeepsTheNewestValuesUntilThePost) {
  // Four values from four words: F uses words 0 and 1, E reads word 0 again through an expression,
  // and two mappings write the tag N from words 2 and 3.
  auto plan = modbus::make_port_plan({block("x", 3, 0, 4,
                                    {{"0", {mapping("F", "Float32"), mapping("E", "Int16", "ABCD", "x+0.5")}},
                                     {"2", {mapping("N", "Int16")}},
                                     {"3", {mapping("N", "UInt16")}}})});
  // Turns four words into a batch as one poll cycle would.
  auto batch = [&](std::vector<std::uint16_t> words) {
    modbus::Batch b{plan, {}, {}};
    modbus::append_block_read(0, words, b);
    return b;
  };
  tags::TagCache cache;
  modbus::ValueCollector collector;
  EXPECT_FALSE(collector.has_pending());
  // None of these values may be posted, since the next batch replaces them before the post.
  collector.take(batch({0x3DCC, 0xCCCD, 0xFFFF, 7}), &cache);
  collector.take(batch({0x4148, 0x0000, 0xFFFE, 9}), &cache);
  ASSERT_TRUE(collector.has_pending());
  // Two mappings of one tag: the later of the block wins, in the cache too.
  EXPECT_EQ(cache.get("N"), 9.0);
  EXPECT_EQ(cache.get("F"), 12.5);
  EXPECT_EQ(cache.get("E"), 16712.5);  // 0x4148 + 0.5, as its text "16712.50"

  auto body = collector.take_pending();
  std::vector<std::string> posted;
  for (const auto& u : body.tags) posted.push_back(u.type + " " + u.key + "=" + u.value);
  // One entry per tag, ordered by key and not by position in the block; word 2 of the second
  // batch, -2, has lost to the 9 of word 3.
  EXPECT_EQ(posted, (std::vector<std::string>{"AV E=16712.50", "AV F=12.5", "AV N=9"}));
  EXPECT_FALSE(collector.has_pending());
  EXPECT_TRUE(collector.take_pending().tags.empty());

  // A float's cache value is the one its shortest text reads as.
  collector.take(batch({0x3DCC, 0xCCCD, 0, 0}), &cache);
  // Widening the float itself to double would give 0.10000000149, which is not equal to 0.1.
  EXPECT_EQ(cache.get("F"), 0.1);
}

// The three slaves answer normally, keep silent and answer with exceptions. What separates the
// cases is whether the link survives: a refusal or an exception leaves it open, a timeout closes
// it.
TEST(ModbusSessionTcp, ReadsExceptionsTimeoutsAndWrites) {
  ModbusTestSlave slave, silent, refusing;
  slave.set_registers(10, {0x1234, 0x5678});
  slave.set_coil(2, true);
  const auto port = slave.start_tcp("127.0.0.1");
  const auto silent_port = silent.start_tcp("127.0.0.1", 0, SlaveMode::silent);
  const auto refusing_port = refusing.start_tcp("127.0.0.1", 0, SlaveMode::exception);

  modbus::ModbusSession s;
  ASSERT_TRUE(modbus::open_session(s, modbus::TcpTarget{"127.0.0.1", port}, 1000, 1));
  auto regs = modbus::session_read(s, 1, 3, 10, 2, 500);
  ASSERT_TRUE(regs);
  EXPECT_EQ(*regs, (std::vector<std::uint16_t>{0x1234, 0x5678}));
  auto bits = modbus::session_read(s, 1, 1, 0, 3, 500);
  ASSERT_TRUE(bits);
  // Coils come back one per word and not packed into bits.
  EXPECT_EQ(*bits, (std::vector<std::uint16_t>{0, 0, 1}));
  // Function code 7 is not one the session reads with, so the call fails, but the link is still
  // good.
  EXPECT_FALSE(modbus::session_read(s, 1, 7, 0, 1, 500));
  EXPECT_TRUE(s.is_open());

  // Register values are cut towards zero and held to 0..65535: 12.9 is written as 12, -0.5 as 0
  // and 70000 as 65535, not wrapped to 4464.
  const std::pair<double, std::uint16_t> writes[] = {{65535.9, 65535}, {12.9, 12}, {-0.5, 0}, {70000, 65535}};
  for (auto [value, expected] : writes) {
    auto w = modbus::session_write(s, 1, 6, 20, value, 500);
    ASSERT_TRUE(w.result) << value;
    EXPECT_EQ(slave.get_register(20), expected) << value;
  }
  // A coil is switched on by any nonzero value; cut to an integer first, 0.5 would have switched
  // it off.
  EXPECT_TRUE(modbus::session_write(s, 1, 5, 4, 0.5, 500).result);
  EXPECT_TRUE(slave.get_coil(4));
  auto refused = modbus::session_write(s, 1, 16, 4, 1, 500);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.result.error(), "Unsupported write FC");

  modbus::ModbusSession ex;
  ASSERT_TRUE(modbus::open_session(ex, modbus::TcpTarget{"127.0.0.1", refusing_port}, 1000, 1));
  EXPECT_FALSE(modbus::session_read(ex, 1, 3, 0, 1, 500));
  EXPECT_TRUE(ex.is_open());  // an exception answer keeps the link
  auto exw = modbus::session_write(ex, 1, 6, 0, 1, 500);
  EXPECT_FALSE(exw.reopen);
  EXPECT_TRUE(exw.result.error().starts_with("Modbus error: ")) << exw.result.error();

  modbus::ModbusSession quiet;
  ASSERT_TRUE(modbus::open_session(quiet, modbus::TcpTarget{"127.0.0.1", silent_port}, 1000, 1));
  // The wide limit of 2 s leaves room for a loaded machine, yet still shows that the 300 ms
  // timeout ends the read.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(modbus::session_read(quiet, 1, 3, 0, 1, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_FALSE(quiet.is_open());  // a timeout drops the link
  // The timed-out read closed the session, so it has to be opened again for the write to get as
  // far as its own timeout.
  ASSERT_TRUE(modbus::open_session(quiet, modbus::TcpTarget{"127.0.0.1", silent_port}, 1000, 1));
  auto tw = modbus::session_write(quiet, 1, 6, 0, 1, 300);
  EXPECT_EQ(tw.result.error(), "Write timeout (300ms)");
  // The reopen flag tells the caller that the connection cannot be used for another request,
  // unlike after the exception above.
  EXPECT_TRUE(tw.reopen);
}

// The retry count of 2 becomes the failover threshold. Cycle 1 fails on the primary, cycle 2 fails
// and switches, and cycle 3 is the first to talk to the backup; a cycle that cannot connect
// returns an empty batch.
TEST(ModbusPortLoop, FailsOverToTheSecondAddressOfTheSettingsPair) {
  ModbusTestSlave backup;
  // 12.5 with its words swapped, so it decodes correctly only if the mapping's CDAB order is
  // applied.
  backup.set_registers(0, {0x0000, 0x4148});
  const auto port = backup.start_tcp("127.0.0.2");
  // The read blocks name only the primary; the settings entry names the pair.
  // Nothing listens on the primary, so its connections are refused.
  const std::string key = fmt::format("127.0.0.1:{}", port);
  modbus::PortLoop loop(key, key, {block(key, 3, 0, 2, {{"0", {mapping("T", "Float32", "CDAB")}}})}, {},
                {tcp_config("127.0.0.1, 127.0.0.2", "2")}, running_state(), 1, nullptr);
  EXPECT_EQ(loop.failover().secondary, fmt::format("127.0.0.2:{}", port));
  EXPECT_EQ(loop.failover().threshold, 2u);
  EXPECT_TRUE(loop.cycle().empty());
  EXPECT_EQ(loop.consecutive_open_failures(), 1u);
  EXPECT_EQ(loop.last_error(), "Failed to connect TCP port: " + key);
  EXPECT_TRUE(loop.cycle().empty());
  EXPECT_EQ(loop.failover().current, fmt::format("127.0.0.2:{}", port));
  EXPECT_EQ(values_of(loop.cycle()), (std::map<std::string, std::string>{{"T", "12.5"}}));
  EXPECT_EQ(loop.consecutive_open_failures(), 0u);
  // Writes to the device follow the loop to the address that answers.
  Runtime rt;
  // The write is addressed to the primary, where nothing listens, so it can succeed only by using
  // the address the loop has switched to.
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(key, 1, 6, 5, 77)).value());
  EXPECT_EQ(backup.get_register(5), 77);
  // Statistics stay under the configured key even when the backup is the one that answers.
  auto stats = modbus::modbus_stats().entry(key);
  ASSERT_TRUE(stats);
  EXPECT_GE(stats->rx, 1u);

  // A port text that names the pair itself fails over the same way.
  auto pair = modbus::port_failover_targets("10.0.0.1:502,10.0.0.2:502", modbus::PortSettings{});
  EXPECT_EQ(pair.secondary, "10.0.0.2:502");
}

// A silent device accepts the connection, so this is a failed read and not a failed open. Three
// attempts of 200 ms each end the cycle with an empty batch.
TEST(ModbusPortLoop, RetriesASilentDeviceThenRecoversWhenItAnswers) {
  ModbusTestSlave slave;
  const auto port = slave.start_tcp("127.0.0.1", 0, SlaveMode::silent);
  const std::string key = fmt::format("127.0.0.1:{}", port);
  modbus::PortLoop loop(key, key, {block(key, 3, 0, 1, {{"0", {mapping("S", "Int16")}}}, 3)}, {},
                {tcp_config("127.0.0.1", "2", "200", "10")}, running_state(), 1, nullptr);
  EXPECT_TRUE(loop.cycle().empty());
  EXPECT_EQ(slave.requests(), 3u);  // retry count 2: three attempts
  // Failures are also counted per slave, under the port key followed by the slave id, here the 3
  // of the read block.
  auto device = modbus::modbus_stats().entry(key + "/3");
  ASSERT_TRUE(device);
  EXPECT_GE(device->consecutive_fails, 3u);
  bool disconnect_seen = false;
  // The event ring is shared by the whole process and may hold events of other tests, so the
  // search goes by this slave's key.
  for (const auto& e : tags::comm_event_ring().newest_first())
    disconnect_seen |= e.kind == "disconnect" && e.target.find(key) != std::string::npos;
  EXPECT_TRUE(disconnect_seen);

  slave.stop();
  slave.set_register(0, 42);
  slave.start_tcp("127.0.0.1", port);
  // The next cycle reconnects and reads by itself; no extra cycle is needed after the failure, and
  // a good answer sets the fail count back to 0.
  EXPECT_EQ(values_of(loop.cycle()), (std::map<std::string, std::string>{{"S", "42"}}));
  EXPECT_EQ(modbus::modbus_stats().entry(key + "/3")->consecutive_fails, 0u);
}

// No loop serves these serial ports, so a queued write ends in one of two ways: its time limit
// passes, or it is answered because the port is not among those served.
TEST(ModbusWriteQueue, TimedOutWriteIsCancelledAndUnservedPortsAreAnswered) {
  Runtime rt;
  auto outcome = rt.run(modbus::native_modbus_write(" COM97 ", 1, 6, 5, 12, 200ms));
  EXPECT_EQ(outcome.error(), modbus::kWriteTimedOut);
  EXPECT_EQ(modbus::queued_write_count(), 0u);
  EXPECT_TRUE(modbus::take_queued_writes("com97").empty());  // never carried out later

  // Started without waiting, because this thread must go on to answer it. The 5 s limit keeps the
  // write from timing out first.
  auto pending = boost::asio::co_spawn(rt.executor(), modbus::native_modbus_write("com3", 1, 6, 5, 1, 5s),
                                       boost::asio::use_future);
  while (modbus::queued_write_count() == 0) std::this_thread::sleep_for(5ms);
  // The set names the ports that have a loop. com3 is not in it, so its write is answered now
  // instead of at its time limit.
  modbus::answer_unserved_writes({"COM4"});
  EXPECT_EQ(pending.get().error(), "Port com3 is not configured in SCADA settings");

  // An address without a port number is neither a TCP target nor a serial port, so it is rejected
  // and not queued.
  EXPECT_EQ(rt.run(modbus::native_modbus_write("10.0.0.5", 1, 6, 0, 1)).error(), "Invalid port format");
}

// Polls a condition that another thread brings about. It is checked before the time, so it is
// tried at least once even with a limit of 0.
template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The count of accepted connections carries this test: it must stay at 1 through single writes, a
// multi-register write, an unsupported code and a refusal, and go to 2 only after the settings
// change.
TEST(ModbusWriteTcp, KeepsOneConnectionPerDeviceUntilIdleOrSettingsChange) {
  Runtime rt;
  modbus::drop_write_connections();  // those of earlier tests
  ModbusTestSlave slave;
  const auto port = slave.start_tcp("127.0.0.1");
  const std::string target = fmt::format("127.0.0.1:{}", port);
  for (int i = 1; i <= 40; ++i) ASSERT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 3, i)).value());
  // Writes registers 7 and 8, which is why register 8 is read as 6 below.
  EXPECT_TRUE(rt.run(modbus::native_modbus_write_registers(target, 1, 7, {5, 6})).value());
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 4, 65535.9)).value());
  EXPECT_EQ(rt.run(modbus::native_modbus_write(target, 1, 16, 3, 1)).error(), "Unsupported write FC");
  EXPECT_EQ(slave.get_register(3), 40);
  EXPECT_EQ(slave.get_register(4), 65535);
  EXPECT_EQ(slave.get_register(8), 6);
  // A refusal from the device (an address it does not have) fails the write
  // and keeps the connection.
  EXPECT_EQ(rt.run(modbus::native_modbus_write(target, 1, 6, 20000, 1)).error(), "Error writing to TCP port");
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 3, 40)).value());
  EXPECT_EQ(slave.accepted(), 1u);
  EXPECT_EQ(modbus::idle_write_connections(), 1u);
  // The kept connection's writes count on the device each names, and go on
  // counting once the statistics are reset.
  modbus::modbus_stats().reset();
  // Three writes over one connection to two slave ids: two count for slave 1, one for slave 2, and
  // all three for the address itself.
  for (int slave_id : {1, 2, 1}) ASSERT_TRUE(rt.run(modbus::native_modbus_write(target, slave_id, 6, 3, 41)).value());
  // value_or makes a missing entry show as 0 writes, a failed check instead of an empty optional
  // being dereferenced.
  EXPECT_EQ(modbus::modbus_stats().entry(target + "/1").value_or(modbus::ModbusCommStats{}).writes, 2u);
  EXPECT_EQ(modbus::modbus_stats().entry(target + "/2").value_or(modbus::ModbusCommStats{}).writes, 1u);
  EXPECT_EQ(modbus::modbus_stats().entry(target).value_or(modbus::ModbusCommStats{}).writes, 3u);
  EXPECT_EQ(slave.accepted(), 1u);

  // Changed tags or port settings may have moved the device.
  tags::note_field_change();
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 5, 2, 1)).value());
  EXPECT_TRUE(slave.get_coil(2));
  EXPECT_EQ(slave.accepted(), 2u);
  EXPECT_TRUE(eventually([&] { return slave.open_clients() == 1; }));

  // The new limit also applies to a connection that is already idle, so it closes without another
  // write to trigger it.
  modbus::set_write_idle_limit(100ms);
  EXPECT_TRUE(eventually([&] { return slave.open_clients() == 0; }));
  EXPECT_EQ(modbus::idle_write_connections(), 0u);
  // The limit is shared by the whole process and has to be put back, or later tests would lose
  // their kept connections after 100 ms.
  modbus::set_write_idle_limit(30s);
}

// A device that answers the first write on a connection and then falls
// silent, the connection left open.
class SilentAfterOneAnswer {
 public:
  SilentAfterOneAnswer() {
    // The listener exists before the thread starts, so port() is valid and a client can connect as
    // soon as the constructor returns.
    listener_ = test::loopback_listener(4, &port_);
    thread_ = std::thread([this] {
      // Just one connection is accepted. A client that connected again would get no answer, and
      // its request would not be counted.
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      std::uint8_t req[260];
      // The loop goes on reading after the one answer, so later requests are counted, and it ends
      // when the client closes the connection.
      for (int answered = 0;; ++answered) {
        const ssize_t n = ::recv(c, req, sizeof req, 0);
        if (n <= 0) break;
        ++requests_;
        if (answered == 0) (void)::send(c, req, static_cast<size_t>(n), 0);  // a write's answer echoes it
      }
      ::close(c);
    });
  }
  // The shutdown wakes the thread if it still waits in accept(). If it is in recv() instead, the
  // join waits until the client closes, so the write connection must be gone by then.
  ~SilentAfterOneAnswer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the device thread counts while the test reads.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A kept connection whose device stops answering: the write times out once,
// is not sent again (the device may only be slow), and the connection goes.
TEST(ModbusWriteTcp, AWriteOverAKeptConnectionThatGetsNoAnswerTimesOutOnce) {
  Runtime rt;
  // Starts with no kept connections, as the idle count below covers those to all devices.
  modbus::drop_write_connections();
  SilentAfterOneAnswer device;
  const std::string target = fmt::format("127.0.0.1:{}", device.port());
  ASSERT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 3, 7)).value());
  EXPECT_EQ(modbus::idle_write_connections(), 1u);
  EXPECT_EQ(rt.run(modbus::native_modbus_write(target, 1, 6, 3, 8)).error(), "Error writing to TCP port");
  // One request per write. A third would mean that the unanswered write had been sent again.
  EXPECT_EQ(device.requests(), 2);
  EXPECT_EQ(modbus::idle_write_connections(), 0u);
}

// Goes through the ways a kept connection can fail and checks that a write is repeated only where
// the device hung up, and that the error tells a failed connect from a failed write.
TEST(ModbusWriteTcp, ReconnectsOnceToARestartedDeviceAndReportsFailuresAsFailed) {
  Runtime rt;
  ModbusTestSlave slave;
  const auto port = slave.start_tcp("127.0.0.1");
  const std::string target = fmt::format("127.0.0.1:{}", port);
  ASSERT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 10)).value());

  // The kept connection's peer has gone: seen before anything is sent.
  slave.stop();
  slave.start_tcp("127.0.0.1", port);
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 11)).value());
  EXPECT_EQ(slave.get_register(1), 11);

  // The hang-up comes only with the write: one fresh connection carries it.
  slave.stop();
  slave.start_tcp("127.0.0.1", port, SlaveMode::one_answer_per_connection);
  // Accepted connections are counted from here on. The first write opens one and the device hangs
  // up after answering; the second meets the hang-up and opens another, which makes two.
  const auto before = slave.accepted();
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 12)).value());
  EXPECT_TRUE(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 13)).value());
  EXPECT_EQ(slave.get_register(1), 13);
  EXPECT_EQ(slave.accepted(), before + 2);

  slave.stop();
  EXPECT_EQ(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 14)).error(), "Failed to connect to Modbus TCP");
  slave.start_tcp("127.0.0.1", port, SlaveMode::exception);
  EXPECT_EQ(rt.run(modbus::native_modbus_write(target, 1, 6, 1, 15)).error(), "Error writing to TCP port");
  // Neither failed write, 14 nor 15, has reached the register.
  EXPECT_EQ(slave.get_register(1), 13);
  // A port nobody listens on fails like the stopped device, without an earlier connection to that
  // target.
  EXPECT_EQ(rt.run(modbus::native_modbus_write(fmt::format("127.0.0.1:{}", test::closed_loopback_port()), 1, 6, 3, 1)).error(),
            "Failed to connect to Modbus TCP");
}

// Carries the baud rate for the parameterised test; the plain tests of the same name run once
// without it.
class ModbusRtuLine : public ::testing::TestWithParam<int> {};

TEST_P(ModbusRtuLine, PollsAndCarriesOutQueuedWrites) {
  const int baud = GetParam();
  auto dir = test::make_temp_dir("ombrel-rtu");
  // Two joined pseudo-terminals stand in for the serial line: the slave listens on one end and the
  // loop opens the other.
  test::SocatPair pair(dir);
  ModbusTestSlave slave;
  slave.set_registers(0, {0xFFFF, 7});
  slave.start_rtu(pair.b(), baud, 2);

  Runtime rt;
  records::RtuConfig cfg;
  cfg.port = pair.a();
  cfg.baudRate = std::to_string(baud);
  cfg.timeout = "500";
  cfg.frameDelay = "5";
  // The loop is known by the upper-case key but opens the path as given, since device paths are
  // case-sensitive.
  const std::string key = util::text::to_upper_ascii(pair.a());
  modbus::PortLoop loop(key, pair.a(), {block(key, 3, 0, 2, {{"0", {mapping("U", "UInt16")}}, {"1", {mapping("N", "Int16")}}}, 2)},
                {cfg}, {}, running_state(), 1, nullptr);
  EXPECT_EQ(loop.settings().line.baud_rate, static_cast<std::uint32_t>(baud));
  EXPECT_EQ(values_of(loop.cycle()), (std::map<std::string, std::string>{{"U", "65535"}, {"N", "7"}}));

  // The write names the path in its own case and still has to reach the queue of the upper-case
  // key. It only waits there: on a serial line the loop carries writes out, so the test waits for
  // it to be queued and then runs a cycle.
  auto write = boost::asio::co_spawn(rt.executor(), modbus::native_modbus_write(pair.a(), 2, 6, 9, 321),
                                     boost::asio::use_future);
  while (modbus::queued_write_count() == 0) std::this_thread::sleep_for(5ms);
  loop.cycle();
  EXPECT_TRUE(write.get().value());
  EXPECT_EQ(slave.get_register(9), 321);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Baud, ModbusRtuLine, ::testing::Values(9600, 115200));

// Six blocks of about 0.23 s make a cycle of roughly 1.4 s. A write queued near its start must be
// answered before the batch counter moves on, which shows that it did not wait for the remaining
// blocks.
TEST(ModbusRtuLine, QueuedWriteGoesOutAtTheNextGapBetweenBlockReads) {
  auto dir = test::make_temp_dir("ombrel-rtu-gap");
  test::SocatPair pair(dir);
  ModbusTestSlave slave;
  slave.start_rtu(pair.b(), 9600, 1, true);  // about 0.23 s per block of 100 registers

  Runtime rt;
  records::RtuConfig cfg;
  cfg.port = pair.a();
  cfg.baudRate = "9600";
  cfg.frameDelay = "0";
  const std::string key = util::text::to_upper_ascii(pair.a());
  std::vector<ModbusBlock> blocks;
  for (int b = 0; b < 6; ++b)
    blocks.push_back(block(key, 3, static_cast<std::uint16_t>(b * 100), 100, {{"0", {mapping(fmt::format("G{}", b), "Int16")}}}));
  // Kept in a variable, because the test ends the loop through its running flag.
  auto engine = running_state();
  std::atomic<int> batches{0};
  // The callback takes the place of the value post and counts one batch per finished cycle.
  modbus::PortLoop loop(key, pair.a(), std::move(blocks), {cfg}, {}, engine, 1, [&](modbus::Batch&&) {
    ++batches;
    return true;
  });
  std::thread poller([&] { loop.run(); });
  ASSERT_TRUE(eventually([&] { return batches.load() == 1; }, 30s));
  // Into the second cycle, past its second block's request.
  const auto requests = slave.requests();
  // Two more requests after the first batch place the loop inside its second cycle, with blocks
  // still to be read.
  ASSERT_TRUE(eventually([&] { return slave.requests() >= requests + 2; }, 10s));
  auto outcome = rt.run(modbus::native_modbus_write(pair.a(), 1, 6, 900, 55));
  // Read directly after the answer and before the loop is stopped, as the counter keeps moving
  // while the loop runs.
  const int batches_at_answer = batches.load();
  engine.running->store(false);
  poller.join();
  EXPECT_TRUE(outcome.value());
  EXPECT_EQ(slave.get_register(900), 55);
  EXPECT_EQ(batches_at_answer, 1) << "the write waited for the cycle's end";
  std::filesystem::remove_all(dir);
}

// The write is queued before the cycle, which then fails to open the device. It must be answered
// with that error at once and not be left to its time limit.
TEST(ModbusRtuLine, CannotOpenAnswersQueuedWritesWithTheOpenError) {
  Runtime rt;
  const std::string device = "/dev/ombrel-no-such-tty";
  modbus::PortLoop loop("/DEV/OMBREL-NO-SUCH-TTY", device, {block(device, 3, 0, 1, {})}, {}, {}, running_state(), 1, nullptr);
  auto write = boost::asio::co_spawn(rt.executor(), modbus::native_modbus_write(device, 1, 6, 0, 1), boost::asio::use_future);
  while (modbus::queued_write_count() == 0) std::this_thread::sleep_for(5ms);
  loop.cycle();
  auto r = write.get();
  ASSERT_FALSE(r);
  // Only the start is compared, since the rest of the text is the reason for the failed open.
  EXPECT_TRUE(r.error().starts_with("Cannot open port /DEV/OMBREL-NO-SUCH-TTY: ")) << r.error();
}

}  // namespace
}  // namespace ombrel::modbus
