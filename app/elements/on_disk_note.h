#pragma once

#include "util/format.h"

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <optional>

namespace vantorra {

// "≈ {size} on disk" when what a removal gives back on disk is more than 10 % away from the
// apparent size it promises; "" when it is close, or not known.
inline QString onDiskNote(std::int64_t apparent, std::optional<std::int64_t> onDisk) {
    if (!onDisk || !Format::differsNotably(apparent, *onDisk)) return {};
    return QCoreApplication::translate("OnDiskNote", "≈ %1 on disk")
        .arg(QString::fromStdString(Format::bytes(*onDisk)));
}

}  // namespace vantorra
