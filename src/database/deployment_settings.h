#pragma once
// Settings of a deployment that used to be built into the program: the
// password given to a newly seeded `admin` account, and the default admin
// password of earlier releases that the migration to version 7 replaces.
#include <string>

namespace ombrel::database {

struct DeploymentSettings {
  std::string initial_admin_password = "mirt";
  std::string legacy_admin_password = "tovel";
};

// Reads OMBREL_INITIAL_ADMIN_PASSWORD and OMBREL_LEGACY_ADMIN_PASSWORD; an
// unset or empty variable keeps the default.
DeploymentSettings load_deployment_settings();

// The settings of this process, read once at first use.
const DeploymentSettings& deployment_settings();

}  // namespace ombrel::database
