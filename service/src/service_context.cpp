/*
 * Builds the service's application context from compiled-in constants and a borrowed UI asset
 * table. create_context starts a worker thread, whose entry function calls build_service_context
 * and leaves either the context or a failure text in a job shared with the caller. The caller
 * reads that job only after joining the thread, then moves the context out or ends the process.
 */
#include "service_context.h"

#include "process/app_identity.h"
#include "updates/update_source.h"

#include <fmt/format.h>
#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace ombrel::service {
namespace {

constexpr std::string_view kServiceVersion = "1.2.256";
constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

PackageInfo parse_package_version(std::string_view version) {
  PackageInfo p;
  uint32_t* parts[] = {&p.major, &p.minor, &p.patch};
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (size_t i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(at, end, *parts[i]);
    if (ec != std::errc{} || next == at) throw std::runtime_error("invalid package version");
    at = next;
    if (i < 2) {
      if (at == end || *at != '.') throw std::runtime_error("invalid package version");
      ++at;
    }
  }
  if (at != end) throw std::runtime_error("invalid package version");
  return p;
}

// Lives on create_context's stack, so the thread must be joined before that function returns. An
// empty context means the build failed and failure says why.
struct BuildJob {
  const desktop::assets::UiAssetTable* assets = nullptr;
  std::optional<ServiceContext> context;
  std::string failure;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    job->context = build_service_context(*job->assets);
  } catch (const std::exception& e) {
    // An exception leaving a thread's entry function would terminate the process, so it is turned
    // into text for the caller to print.
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

ServiceContext build_service_context(const desktop::assets::UiAssetTable& assets) {
  ServiceContext c;
  c.product_name = "Ombrel 통신 서버";
  c.version = std::string(kServiceVersion);
  c.identifier = std::string(process::kServiceAppIdentifier);
  c.frontend_dist = "../../dist_ui";
  c.package = parse_package_version(kServiceVersion);
  c.package.name = c.product_name;
  c.package.package_name = "ombrel-service";
  c.main_window = WindowConfig{.label = "main",
                               .url = "index.html",
                               .title = "Ombrel Service",
                               .width = 800,
                               .height = 600,
                               .visible = false};
  c.shell_open = true;
  c.update_endpoints = {std::string(updates::kStableManifestUrl)};
  c.update_pubkey = std::string(updates::kUpdaterPubkey);
  // Only the address is kept: the table must outlive the context and its copies.
  c.assets = &assets;
  return c;
}

ServiceContext create_context(const desktop::assets::UiAssetTable& assets) {
  BuildJob job;
  job.assets = &assets;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code directly and does not set errno.
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "[Service] The application context could not be created: %s\n",
                 job.failure.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace ombrel::service
