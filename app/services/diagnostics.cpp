/*
 * Collects a descriptive header, the application log and the API call logs, and packs them into a
 * ZIP under a temporary name. Only after the archive has been closed successfully is it renamed to
 * its final name, so a failed export leaves no half-written bundle there. Failures up to that
 * point reach the caller as exceptions, while a failure to show the finished file is ignored.
 */
#include "services/diagnostics.h"

#include "models/os_profile.h"
#include "platform/app_dirs.h"
#include "platform/host.h"
#include "services/api_log.h"
#include "services/logging.h"
#include "util/file_actions.h"
#include "util/timestamps.h"

#include <unistd.h>
#include <zip.h>

#include <QLocale>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace vantorra {
namespace {

std::string osVersionText() {
    const QString v = QSysInfo::productVersion();
    // Where Qt cannot name the product version, the kernel version is used instead, so the header
    // line still says something about the system.
    return (v.isEmpty() || v == QLatin1String("unknown") ? QSysInfo::kernelVersion() : v)
        .toStdString();
}

}  // namespace

QCoro::Task<void> Diagnostics::revealInFileManager(std::string path) {
    (void)co_await FileActions::reveal(std::move(path));
}

// A missing service, missing info, an empty version or an exception all end in "unknown", so the
// version cannot stop an export. Version 1.2.0 with build 34 gives "1.2.0+34".
QCoro::Task<std::string> Diagnostics::_versionString(std::shared_ptr<AppInfoService> appInfo) {
    try {
        auto info = appInfo ? appInfo->info() : std::nullopt;
        if (info && !info->version.empty()) co_return info->version + "+" + info->buildNumber;
    } catch (...) {
    }
    co_return std::string("unknown");
}

std::string Diagnostics::_headerText(const std::string& version, std::size_t apiCallCount) {
    std::string h;
    h += "Vantorra diagnostics bundle\n";
    h += "Generated:   " + timestamps::iso(std::chrono::system_clock::now()) + "\n";
    h += "App version: " + version + "\n";
    h += "OS:          " + osFamilyName(Host::profile().family()) + " " + osVersionText() + "\n";
    h += "Locale:      " + QLocale::system().name().toStdString() + "\n";
    h += "Qt runtime:  " + std::string(qVersion()) + "\n";
    h += "\n";
    h += "Contains this header, the app log, and one file per recent API call under api/ (full "
         "curl + "
         "response, API key redacted). No scanned file names or contents are included, and nothing "
         "is "
         "sent anywhere.\n";
    h += "API call logs: " + std::to_string(apiCallCount) + "\n";
    return h;
}

void Diagnostics::_add(zip_t* archive, const std::string& name, const std::string& text) {
    // libzip reads the bytes only when the archive is closed, and frees this copy then.
    void* copy = std::malloc(text.size() ? text.size() : 1);
    if (!copy) throw std::bad_alloc();
    std::copy(text.begin(), text.end(), static_cast<char*>(copy));  // bytes, no terminator
    // The last argument hands the malloc'd copy to the source, which releases it with free(). If
    // no source was created, the copy still belongs to this function and has to be freed here.
    zip_source_t* src = zip_source_buffer(archive, copy, text.size(), 1);
    if (!src) {
        std::free(copy);
        throw std::runtime_error(zip_strerror(archive));
    }
    const zip_int64_t index =
        zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // A successful zip_file_add passes the source to the archive; after a failed one it is
        // still ours. Freeing the source frees the copy with it, so a separate free() would be a
        // double free.
        zip_source_free(src);
        throw std::runtime_error(zip_strerror(archive));
    }
    const auto i = zip_uint64_t(index);
    // The upper 16 bits of the external attributes hold the Unix mode: 0100644 is a regular file
    // that its owner can write and others can only read.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, (0100644u) << 16) != 0 ||
        zip_file_set_mtime(archive, i, std::time(nullptr), 0) != 0)
        throw std::runtime_error(zip_strerror(archive));
}

QCoro::Task<std::string> Diagnostics::exportBundle(std::shared_ptr<AppInfoService> appInfo,
                                                   RevealFn reveal) {
    const std::string version = co_await _versionString(std::move(appInfo));
    const auto apiEntries = ApiLog::bundleEntries();
    const std::string header = _headerText(version, apiEntries.size());
    std::string logText = Log::instance() ? Log::instance()->readAll() : std::string();
    if (logText.empty()) logText = "(log is empty)\n";

    const std::string dir = appSupportDir();
    std::filesystem::create_directories(dir);  // throws with the reason
    const std::string path =
        dir + "/vantorra-diagnostics-" + timestamps::compact(QDateTime::currentDateTime()) + ".zip";
    // The temporary file sits in the same directory, so the rename stays within one file system
    // and replaces the target in one step. The process id keeps two running instances from writing
    // to the same temporary name.
    const std::string tmp = path + ".part-" + std::to_string(::getpid());

    int err = 0;
    zip_t* archive = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error("cannot create " + path + ": " + why);
    }
    try {
        _add(archive, "header.txt", header);
        _add(archive, "vantorra.log", logText);
        for (const auto& [name, text] : apiEntries) _add(archive, name, text);
    } catch (...) {
        zip_discard(archive);
        std::remove(tmp.c_str());
        throw;
    }
    const bool closed = zip_close(archive) == 0;
    std::string closeError;
    if (!closed) {
        // A failed zip_close leaves the archive open, so it must still be discarded. The message
        // is copied first because it belongs to the archive and goes away with it.
        closeError = zip_strerror(archive);
        zip_discard(archive);
    }
    if (!closed) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + closeError);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path);
    }

    // The log was read before this event is written, so the bundle does not contain its own export
    // line.
    Log::event("Exported diagnostics bundle");
    if (reveal) {
        try {
            co_await reveal(path);
        } catch (...) {
        }
    }
    co_return path;
}

}  // namespace vantorra
