#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vantorra::test {

TempTree::TempTree() : _path(_dir.path().toStdString()) {
    if (!_dir.isValid()) throw std::runtime_error("no temporary folder");
}

TempTree::~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

std::string TempTree::file(const std::string& rel, const std::string& content) const {
    const std::string p = _path + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

std::string TempTree::dir(const std::string& rel) const {
    const std::string p = _path + "/" + rel;
    std::filesystem::create_directories(p);
    return p;
}

std::string TempTree::symlink(const std::string& rel, const std::string& target) const {
    const std::string p = _path + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

ProcessResult runProcess(const QString& program, const QStringList& args,
                         const QStringList& extraEnv, int timeoutMs) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& kv : extraEnv) {
        const auto i = kv.indexOf('=');
        env.insert(kv.left(i), kv.mid(i + 1));
    }
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(10000)) return r;
    p.closeWriteChannel();
    p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

}  // namespace vantorra::test
