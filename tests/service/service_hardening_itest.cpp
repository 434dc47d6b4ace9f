// The service entry: asking for help or the version starts nothing, and a
// second server on the same data refuses to start whatever its runtime folder.
#include "platform/process.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// Starts the service program as a separate process and judges it from outside by exit code,
// output, files and HTTP answers. The options test uses a fresh harness for each option. The other
// test keeps a first server alive with a tag value in it, launches rivals through
// platform::spawn_process with an environment derived from this process's own, and at the end asks
// the first server whether the value survived.
extern char** environ;

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;

TEST(ServiceEntryOptions, HelpAndVersionPrintAndExitWithoutStartingAServer) {
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    ServiceHarness service;
    service.start({option});
    EXPECT_EQ(service.wait_exit(Ms(10000)), 0);
    const std::string out = service.stdout_text();
    if (std::string_view(option) == "--version")
      EXPECT_EQ(out, std::string("ombrel-service ") + OMBREL_VERSION + "\n");
    else
      EXPECT_NE(out.find("Usage: ombrel-service"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(service.data_dir() / "runtime.json"));
    EXPECT_FALSE(std::filesystem::exists(service.default_db()));
    // http_request leaves the status untouched when it cannot connect, so 0 means that nothing
    // answered on the port.
    EXPECT_EQ(http_get(service.core_port(), "/api/health").status, 0);
  }
}

TEST(ServiceEntryOptions, ASecondServerOnTheSameDataRefusesWhateverItsRuntimeFolder) {
  ServiceHarness first;
  first.start({"--child"});
  ASSERT_TRUE(first.wait_for_runtime_json(Ms(30000))) << first.stderr_text();
  ASSERT_EQ(http_post(first.core_port(), "/api/tags", R"([{"id":"KEEP","type":"VA","value":42}])").status, 200);

  // Same HOME (so the same data folder), its own runtime folder.
  const auto other_run = make_temp_dir("ombrel-itest-run");
  std::filesystem::permissions(other_run, std::filesystem::perms::owner_all);
  std::vector<std::string> env;
  // The old HOME and XDG_ entries are dropped because a second entry of the same name would make
  // it unclear which value counts.
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (!kv.starts_with("HOME=") && !kv.starts_with("XDG_")) env.emplace_back(kv);
  }
  env.push_back("HOME=" + first.home().string());
  env.push_back("XDG_RUNTIME_DIR=" + other_run.string());
  for (std::vector<std::string> args : {std::vector<std::string>{"--child"}, std::vector<std::string>{}}) {
    platform::SpawnOptions opts;
    opts.stderr_file = other_run / "stderr.txt";
    // Both passes share this path, and a message left by the first would satisfy the search of the
    // second.
    std::filesystem::remove(*opts.stderr_file);
    opts.environment = env;
    std::vector<std::string> argv{ServiceHarness::binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto pid = platform::spawn_process(ServiceHarness::binary(), argv, opts);
    ASSERT_TRUE(pid) << pid.error();
    std::optional<int> code;
    ServiceHarness::wait_until([&] {
      if (auto st = platform::try_wait_process(*pid)) code = st->code;
      return code.has_value();
    }, Ms(15000));
    if (!code) kill(*pid, SIGKILL);
    // An empty code never equals 0, so a rival still running after 15 s fails here as well.
    EXPECT_EQ(code, 0) << "a second server kept running";
    std::ifstream in(*opts.stderr_file);
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("already running"), std::string::npos) << err.str();
  }
  // The first server's values were left alone.
  auto tags = http_get(first.core_port(), "/api/tags?all=true");
  EXPECT_NE(tags.body.find("\"KEEP\""), std::string::npos);
  // The number 42 posted above is listed as the string "42".
  EXPECT_NE(tags.body.find("\"42\""), std::string::npos) << tags.body;
  std::filesystem::remove_all(other_run);
}

}  // namespace
}  // namespace ombrel::test
