#pragma once
// Checks and normalisation of posted peak settings, and the process-wide
// "settings were saved" flag the monitor takes at the start of each cycle.
#include "records/peak_settings.h"

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::peak {

std::atomic<bool>& peak_config_changed();

// The normalised settings (trimmed texts, default mode) or the first
// message that refuses them.
std::expected<records::PeakConfig, std::string> validate_peak_config(records::PeakConfig config);
std::optional<std::string> validate_loads(std::vector<records::LoadConfig>& loads);

}  // namespace ombrel::peak
