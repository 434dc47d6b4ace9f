#pragma once
// The mobile access token (one long-lived token for mobile clients, kept in
// "mobile_token.txt", owner-only) and the mobile server's running flag
// (mirrored in "mobile_auto_start.txt"), plus the routes that show and renew
// the token.
#include "http/router.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace ombrel::accounts {

struct MobileServerSettings {
  std::mutex mutex;
  std::string token;
  bool running = false;
};

// The process-wide record, loaded from the two files at first use.
MobileServerSettings& mobile_server_settings();
// A copy of the current token, taken under the lock.
std::string mobile_token();

std::filesystem::path mobile_token_path();
std::filesystem::path mobile_auto_start_path();
void save_mobile_auto_start(bool running);

// "vt_" + Base64url of 32 random bytes.
std::string new_mobile_token();

void register_mobile_token_routes(http::Router& router);

}  // namespace ombrel::accounts
