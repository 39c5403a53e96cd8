#pragma once

namespace vantorra {

// One-time warm-up of the SQLite library in the calling thread: the first call asks the library
// for its version (loading it); later calls do nothing. The scanner and the scan store call it
// before they open a database.
void prepareSqlite();

}  // namespace vantorra
