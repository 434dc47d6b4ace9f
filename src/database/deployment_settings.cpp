/*
 * Lets environment variables override the built-in admin passwords; deployment_settings() keeps
 * its first result in a static, so later environment changes reach only direct calls to
 * load_deployment_settings().
 */
#include "database/deployment_settings.h"

#include <cstdlib>

namespace ombrel::database {

DeploymentSettings load_deployment_settings() {
  DeploymentSettings s;
  if (const char* v = std::getenv("OMBREL_INITIAL_ADMIN_PASSWORD"); v && *v) s.initial_admin_password = v;
  if (const char* v = std::getenv("OMBREL_LEGACY_ADMIN_PASSWORD"); v && *v) s.legacy_admin_password = v;
  return s;
}

const DeploymentSettings& deployment_settings() {
  static const DeploymentSettings s = load_deployment_settings();
  return s;
}

}  // namespace ombrel::database
