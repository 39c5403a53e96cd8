// Scans made by other tools (ncdu, gdu) come in as an index like a scan's own, and ours go out
// in the same format. The reading and writing run on a worker; only the finished index is
// taken over here, so a failed or cancelled import leaves the scan on screen alone.
#include "services/logging.h"
#include "services/scan/ncdu_export.h"
#include "services/scan/ncdu_import.h"
#include "services/scanner/scanner.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/off_thread.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <exception>

namespace vantorra {

namespace {
constexpr const char* kImportBusy = QT_TRANSLATE_NOOP(
    "vantorra::CoreText", "Wait until the running scan, detection or removal has ended.");
}

struct AppState::ImportWatch {
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> cancel{false};
    std::uint64_t total = 0;
};

std::pair<std::uint64_t, std::uint64_t> AppState::importProgress() const {
    if (!_import) return {0, 0};
    return {_import->read.load(), _import->total};
}

void AppState::cancelImport() {
    if (_import) _import->cancel = true;
}

QCoro::Task<std::optional<std::string>> AppState::openScanFile(std::string file) {
    if (_import || _exporting || _scan->phase() == ScanPhase::scanning || _removal->removing() ||
        _detect->detecting() || _refreshing)
        co_return std::string(kImportBusy);
    auto watch = std::make_shared<ImportWatch>();
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        watch->total = static_cast<std::uint64_t>(st.st_size);
    _import = watch;
    _touchOwn();
    _notify();
    Log::event("Import started: " + file);

    QPointer<AppState> self(this);
    std::optional<std::string> error;
    std::optional<NcduImportResult> result;
    std::string dbPath;
    try {
        dbPath = newScanDbPath();
        auto work = runOffThread([file, dbPath, watch] {
            return importNcdu(file, dbPath, [&watch](std::uint64_t read) {
                watch->read = read;
                return !watch->cancel.load();
            });
        });
        result = co_await std::move(work);
    } catch (const NcduImportCancelled&) {
        // Nothing to say: the user asked for it.
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!self) {
        if (result) deleteDbQuietly(dbPath);
        co_return std::nullopt;
    }
    _import.reset();
    _touchOwn();
    if (result) {
        try {
            _clearFindings();
            _scan->clearSelectionQuietly();
            _abandonRuns();
            _scan->adopt(dbPath, result->root);
            // Detection and Rescan look at the folder the scan is of; kept out of the saved
            // preferences, as it may not exist here.
            _scanRoot = result->root;
            _touchOwn();
            Log::event("Import finished: " + file);
        } catch (const std::exception& e) {
            deleteDbQuietly(dbPath);
            error = e.what();
        }
    }
    if (error) Log::warn("Import failed: " + file + ": " + *error);
    _notify();
    co_return error;
}

QCoro::Task<std::optional<std::string>> AppState::exportScan(std::string file) {
    const auto db = _scan->dbPath();
    if (!db || !_scan->store())
        co_return std::string(
            QT_TRANSLATE_NOOP("vantorra::CoreText", "There is no scan to export."));
    if (_import || _exporting || _removal->removing() || _refreshing)
        co_return std::string(kImportBusy);
    _exporting = true;
    _touchOwn();
    _notify();
    QPointer<AppState> self(this);
    std::optional<std::string> error;
    try {
        auto work = runOffThread([db = *db, file] { exportNcdu(db, file); });
        co_await std::move(work);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!self) co_return error;
    _exporting = false;
    _touchOwn();
    if (error)
        Log::warn("Export failed: " + file + ": " + *error);
    else
        Log::event("Export written: " + file);
    _notify();
    co_return error;
}

}  // namespace vantorra
