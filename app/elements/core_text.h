#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vantorra {

// The core's fixed labels (categories, risk tiers, providers, reasoning efforts, theme modes,
// why a folder was not scanned) in the installed language. The core is shared with the
// command-line tool and returns them in English; anything else passes through unchanged.
QString coreText(std::string_view english);

}  // namespace vantorra
