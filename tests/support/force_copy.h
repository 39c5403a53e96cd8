#pragma once

#include "services/quarantine_files.h"

namespace vantorra::test {

// Every rename fails for its lifetime, so moves take the copy road they take across file systems.
struct ForceCopy {
    ForceCopy() { quarantine_files::hooks().failRename = true; }
    ~ForceCopy() { quarantine_files::hooks().failRename = false; }
    ForceCopy(const ForceCopy&) = delete;
    ForceCopy& operator=(const ForceCopy&) = delete;
};

}  // namespace vantorra::test
