/*
 * Touches the SQLite library once per thread, remembered in a thread-local flag.
 */
#include "util/sqlite_prepare.h"

#include <sqlite3.h>

namespace vantorra {

void prepareSqlite() {
    thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    (void)sqlite3_libversion();
}

}  // namespace vantorra
