#pragma once
// A test suite that shares one running ombrel-service ("--child": the server
// itself, no guardian) across its tests, with the server's standard error
// shown when a test of the program failed; and the small reply helpers those
// suites use.
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace ombrel::test {

// The reply body as JSON; null when it is not JSON.
inline nlohmann::json body_of(const HttpResponse& r) {
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

inline Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

class ServiceSuite : public ::testing::Test {
 protected:
  // A server that did not come up fails every test of the suite (a failure
  // in the suite's own set-up would only mark them skipped).
  static void SetUpTestSuite() {
    service_ = std::make_unique<ServiceHarness>();
    service_->start({"--child"});
    started_ = service_->wait_for_runtime_json(std::chrono::seconds(30)).has_value();
  }
  void SetUp() override { ASSERT_TRUE(started_) << "the server did not start\n" << service_->stderr_text(); }
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) std::cerr << service_->stderr_text();
    service_.reset();
  }
  static ServiceHarness& service() { return *service_; }
  static uint16_t core() { return service_->core_port(); }
  static uint16_t mobile() { return service_->mobile_port(); }
  // Starts the mobile server through its route and waits until it answers.
  static void start_mobile_server() {
    ASSERT_EQ(http_post(core(), "/api/mobile-server/start", "{}").status, 200);
    ASSERT_TRUE(ServiceHarness::wait_until([] { return http_get(mobile(), "/api/health").status == 200; },
                                           std::chrono::seconds(10)));
  }

 protected:
  // Suites that prepare the server's files before it starts set these up themselves.
  static inline std::unique_ptr<ServiceHarness> service_;
  static inline bool started_ = false;
};

}  // namespace ombrel::test
