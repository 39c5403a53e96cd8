#pragma once

#include "util/wait_for_task.h"

namespace vantorra::test {

// Tests wait on coroutines the way the command-line tool does.
using vantorra::waitForTask;

}  // namespace vantorra::test
