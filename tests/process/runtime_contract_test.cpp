/*
 * Checks the files through which a running server tells others its port, process id and quit
 * token, and the parsers that read them. A reader trusts the contract file only if it is complete
 * and its process is alive, otherwise it turns to the ports file and last to the fixed default.
 * The tests write good, stale and malformed files into a temporary home and compare what the
 * readers return and which files remain. Parsers are also checked directly on text.
 */
#include "process/runtime_contract.h"

#include "process/app_identity.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel::process {
namespace {

namespace fs = std::filesystem;

class RuntimeContractTest : public ::testing::Test {
 protected:
  // put() opens files without creating folders, so the data folder has to exist first. The
  // temporary home is a member and thus already in place.
  void SetUp() override { fs::create_directories(process::data_dir()); }
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Version and start time are fixed, so only the two arguments change the text.
  static std::string contract_text(uint32_t pid, uint16_t port) {
    return serialize_runtime_info({port, pid, "1.2.339", "2024-01-02T03:04:05+09:00", "service"});
  }
  // The child exits at once and is reaped, which leaves a number that was a real process id but
  // names no running process.
  static uint32_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return static_cast<uint32_t>(pid);
  }
  // Keeps only the permission bits, so the file type does not disturb the comparison with 0600.
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  test::TempHome home_;
};

TEST_F(RuntimeContractTest, WrittenContractReadsBackOwnerOnly) {
  write_runtime_contract(47123);
  auto info = read_runtime_contract();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->port, 47123);
  EXPECT_EQ(info->pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(info->version, process::kBuildVersion);
  EXPECT_EQ(info->role, "service");
  EXPECT_EQ(mode_of(runtime_contract_path()), 0600u);
  EXPECT_EQ(backend_port(), 47123);

  // Another live server's contract is not ours to remove; ours is.
  put(runtime_contract_path(), contract_text(static_cast<uint32_t>(getppid()), 6000));
  // The contract now names the parent process, which is alive but is not this one, so removal must
  // leave it.
  remove_runtime_contract();
  EXPECT_TRUE(fs::exists(runtime_contract_path()));
  write_runtime_contract(47123);
  remove_runtime_contract();
  EXPECT_FALSE(fs::exists(runtime_contract_path()));
}

TEST_F(RuntimeContractTest, SerialisedLayout) {
  // Field order, two-space indent and the absence of a final line break are all part of the
  // expected text.
  EXPECT_EQ(contract_text(42, 5001),
            "{\n  \"port\": 5001,\n  \"pid\": 42,\n  \"version\": \"1.2.339\",\n"
            "  \"started_at\": \"2024-01-02T03:04:05+09:00\",\n  \"role\": \"service\"\n}");
}

TEST_F(RuntimeContractTest, StaleOrIncompleteContractsFallBackToPortsFile) {
  // Three distinct ports tell the sources apart: 6101 from this file, 7000 from the contracts
  // under test and 5001 as the default.
  put(server_ports_path(), "6101:6102");
  struct Case {
    const char* name;
    std::string text;
    bool file_stays;
  };
  // A complete contract whose process is gone is deleted on reading, and pid 0 counts as gone. One
  // with a missing field is ignored but stays on disk.
  const Case cases[] = {
      {"pid 0", contract_text(0, 7000), false},
      {"dead pid", contract_text(dead_pid(), 7000), false},
      {"no role", R"({"port":7000,"pid":1,"version":"x","started_at":"y"})", true},
      {"no started_at", R"({"port":7000,"pid":1,"version":"x","role":"service"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(runtime_contract_path(), c.text);
    EXPECT_FALSE(read_runtime_contract());
    EXPECT_EQ(fs::exists(runtime_contract_path()), c.file_stays);
    EXPECT_EQ(resolve_backend_port(), 6101);
  }
}

TEST_F(RuntimeContractTest, PortResolutionOrder) {
  // Each step adds a stronger source: the default 5001 with no files, then the ports file, then a
  // live contract, which wins over both.
  EXPECT_EQ(resolve_backend_port(), 5001);
  put(server_ports_path(), "6201:6202");
  EXPECT_EQ(resolve_backend_port(), 6201);
  // The parent's id is used because the contract counts only while its process is running.
  put(runtime_contract_path(), contract_text(static_cast<uint32_t>(getppid()), 6301));
  EXPECT_EQ(resolve_backend_port(), 6301);
}

TEST(ServerPortsText, Pieces) {
  // Each half is judged separately, so "65536:7" loses only the core port, which does not fit 16
  // bits. Without a colon both defaults apply, even for "6001". White space is trimmed at the ends
  // but spoils both halves around the colon, one plus sign is allowed, and a third piece is
  // ignored.
  struct Case {
    const char* text;
    uint16_t core, mobile;
  } cases[] = {
      {"6001:6002", 6001, 6002}, {"6001", 5001, 5002},       {"6001:", 6001, 5002},
      {"+6001:+6002", 6001, 6002}, {"6001 : 6002", 5001, 5002}, {"65536:7", 5001, 7},
      {"0:0", 0, 0},             {" \n7001:7002\r\n", 7001, 7002}, {"1:2:3", 1, 2},
      {"", 5001, 5002},          {"++1:-2", 5001, 5002},     {"007:65535", 7, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse_server_ports(c.text);
    EXPECT_EQ(p.core, c.core);
    EXPECT_EQ(p.mobile, c.mobile);
  }
}

TEST(RuntimeInfoText, StrictRecordReading) {
  // A record may be an object or an array in field order, and unknown keys are skipped. Repeated
  // keys, text or 1.0 for a whole number, values out of range, null, text after the end, a short
  // array and a leading byte order mark are all refused.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"port":1,"pid":2,"version":"v","started_at":"s","role":"service","extra":[[{}]]})", true},
      {R"([1,2,"v","s","service"])", true},
      {R"({"port":1,"port":1,"pid":2,"version":"v","started_at":"s","role":"service"})", false},
      {R"({"port":"1","pid":2,"version":"v","started_at":"s","role":"service"})", false},
      {R"({"port":1.0,"pid":2,"version":"v","started_at":"s","role":"service"})", false},
      {R"({"port":70000,"pid":2,"version":"v","started_at":"s","role":"service"})", false},
      {R"({"port":1,"pid":-2,"version":"v","started_at":"s","role":"service"})", false},
      {R"({"port":1,"pid":2,"version":null,"started_at":"s","role":"service"})", false},
      {R"({"port":1,"pid":2,"version":"v","started_at":"s","role":"service"} x)", false},
      {R"([1,2,"v","s"])", false},
      {"\xEF\xBB\xBF{\"port\":1,\"pid\":2,\"version\":\"v\",\"started_at\":\"s\",\"role\":\"r\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_runtime_info(c.text).has_value(), c.ok);
  }
}

TEST(HealthProbeText, OptionalFields) {
  // A null version and an absent api_schema both read as empty, and keys the probe does not use
  // are passed over.
  auto p = parse_health_probe(R"({"status":"success","message":"ok","version":null,"pid":12})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->version);
  EXPECT_FALSE(p->api_schema);
  EXPECT_EQ(p->pid, 12u);
  auto full = parse_health_probe(R"({"version":"1.2.339","pid":3,"api_schema":2})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, "1.2.339");
  EXPECT_EQ(full->api_schema, 2u);
  // Optional does not mean lenient: a field that is present must have the right type and appear
  // once, and the whole must be an object.
  for (const char* bad : {"[]", "5", "\"x\"", R"({"api_schema":"2"})", R"({"pid":1,"pid":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_health_probe(bad));
  }
}

TEST(StartedAtText, OffsetAndShortestFraction) {
  const char* saved = std::getenv("TZ");
  // Copied at once, since the later setenv calls may invalidate the pointer from getenv.
  std::string saved_tz = saved ? saved : "";
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 120,000,000 ns prints as
  // .120 and 1 ns needs all nine. Signs in TZ run the other way from the printed offset, so KST-9
  // gives +09:00, and 3:30 gives -03:30, which falls on the day before.
  struct Case {
    const char* tz;
    uint32_t nanos;
    const char* expected;
  } cases[] = {
      {"KST-9", 0, "2024-01-01T09:00:00+09:00"},
      {"UTC0", 0, "2024-01-01T00:00:00+00:00"},
      {"UTC0", 120'000'000, "2024-01-01T00:00:00.120+00:00"},
      {"UTC0", 123'456'000, "2024-01-01T00:00:00.123456+00:00"},
      {"UTC0", 1, "2024-01-01T00:00:00.000000001+00:00"},
      {"<-0330>3:30", 0, "2023-12-31T20:30:00-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed TZ before the time is formatted.
    tzset();
    EXPECT_EQ(format_started_at(1704067200, c.nanos), c.expected);
  }
  // An unset TZ is put back as unset, because an empty one would mean UTC and not the system's
  // zone.
  if (saved) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(RuntimeContractTest, QuitTokenIsSecretAndStable) {
  write_quit_token();
  auto cell = current_quit_token();
  ASSERT_TRUE(cell);
  // The token is 32 lower-case hexadecimal digits, that is 16 bytes.
  EXPECT_EQ(cell->size(), 32u);
  EXPECT_EQ(cell->find_first_not_of("0123456789abcdef"), std::string::npos);
  // The file, which other processes read, and the value in memory must agree.
  EXPECT_EQ(read_quit_token(), cell);
  EXPECT_EQ(mode_of(quit_token_path()), 0600u);
  // A second call never leaves the file disagreeing with the cell.
  write_quit_token();
  EXPECT_EQ(current_quit_token(), cell);
  EXPECT_EQ(read_quit_token(), cell);

  // The reader goes to the file and not to the value in memory, trims what it finds, and treats a
  // blank file as no token.
  put(quit_token_path(), "  abc\n");
  EXPECT_EQ(read_quit_token(), "abc");
  put(quit_token_path(), " \n");
  EXPECT_FALSE(read_quit_token());
}

}  // namespace
}  // namespace ombrel::process
