/*
 * Builds the DesktopContext from constants compiled into the program. create_context keeps a
 * BuildJob on its own stack, starts a thread on it and joins; that thread calls build_context,
 * which fills the fields and splits the version text into numbers. An exception comes back as text
 * in the job, and an empty context is what marks the failure.
 */
#include "desktop_context.h"
#include "updates/update_source.h"

#include "process/app_identity.h"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace ombrel::app {
namespace {

constexpr size_t kContextStackBytes = 8u * 1024 * 1024;

// The whole text must be decimal digits: an empty part, "3-rc" or a value above 4294967295 throws.
uint32_t parse_part(std::string_view s) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) throw std::runtime_error("bad version text");
  return v;
}

struct BuildJob {
  const desktop::assets::UiAssetTable* assets = nullptr;
  std::optional<DesktopContext> context;
  std::string failure;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  // An exception leaving a thread's start routine would terminate the process without the message
  // create_context prints, so both handlers turn it into text.
  try {
    job->context = build_context(*job->assets);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

DesktopContext build_context(const desktop::assets::UiAssetTable& assets) {
  DesktopContext c;
  c.product_name = "Ombrel";
  c.version = std::string(process::kBuildVersion);
  c.identifier = std::string(process::kDesktopAppIdentifier);
  c.dev_url = "http://127.0.0.1:8080/";
  c.frontend_dist = "../dist_ui";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  const std::string_view v = process::kBuildVersion;
  const size_t a = v.find('.');
  // With no dot at all, a + 1 wraps to 0, a valid start, so one check after both searches is
  // enough. For "1.12.3", a = 1 and b = 4 give "1", "12" and "3"; a fourth part stays in the patch
  // text and throws.
  const size_t b = v.find('.', a + 1);
  if (a == std::string_view::npos || b == std::string_view::npos) throw std::runtime_error("bad version text");
  c.package = PackageInfo{.name = "Ombrel",
                          .major = parse_part(v.substr(0, a)),
                          .minor = parse_part(v.substr(a + 1, b - a - 1)),
                          .patch = parse_part(v.substr(b + 1)),
                          .authors = "Ombrel",
                          .description = "Ombrel Industrial Monitoring System",
                          .package_name = "ombrel"};
  c.shell_open = true;
  c.updater = UpdaterSettings{{std::string(updates::kStableManifestUrl)}, std::string(updates::kUpdaterPubkey), "passive"};
  // Borrowed, not copied: the table must outlive the context.
  c.assets = &assets;
  return c;
}

DesktopContext create_context(const desktop::assets::UiAssetTable& assets) {
  BuildJob job;
  job.assets = &assets;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_setname_np(thread, "ombrel-context");
  // The thread writes into job on this stack frame, so the join must come before job is read or
  // the function returns.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "[Ombrel] The generated application context panicked during creation: %s\n",
                 job.failure.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace ombrel::app
