#pragma once

#include "elements/size_list.h"

#include <vector>

namespace vantorra::test {

// The size list's displayed lines and ticked targets, which the screen keeps to itself.
struct SizeListAccess {
    static std::vector<SizeListView::Row> rows(const SizeListView& view) { return view._flatten(); }
    static std::vector<RemovalTarget> targets(const SizeListView& view) {
        return view._collectTargets();
    }
};

}  // namespace vantorra::test
