#pragma once

#include <string>

namespace vantorra {

// Scan lifecycle. Text form "ScanPhase.{member}".
enum class ScanPhase { idle, scanning, done, error };
std::string scanPhaseName(ScanPhase phase);

}  // namespace vantorra
