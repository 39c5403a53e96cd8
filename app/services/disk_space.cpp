#include "services/disk_space.h"

#include "util/posix_fs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vantorra {
namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<std::int64_t> parseBlocks(const std::string& s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    if (v > std::numeric_limits<std::int64_t>::max() / 1024) return std::nullopt;
    return v;
}

struct Spawned {
    int exitCode = -1;
    std::string out;
};

// Runs a program directly (no shell) and collects its standard output.
Spawned runDirect(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("could not start " + argv[0]);
    }
    Spawned r;
    (void)posix_fs::readToEnd(fds[0], r.out);  // a read error keeps what came before it
    close(fds[0]);
    int status = 0;
    (void)posix_fs::waitPid(pid, &status);
    // posix_spawnp reports a missing program as exit status 127 from the child.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

std::optional<DiskUsage> DiskSpace::forPath(const std::string& path) {
    try {
        return _posix(path);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DiskUsage> DiskSpace::_posix(const std::string& path) {
    const auto r = runDirect({"df", "-kP", path});
    if (r.exitCode != 0) return std::nullopt;
    return parseDfOutput(r.out);
}

std::optional<DiskUsage> DiskSpace::parseDfOutput(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= output.size()) {
        auto nl = output.find('\n', start);
        if (nl == std::string::npos) nl = output.size();
        auto line = trim(output.substr(start, nl - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = nl + 1;
    }
    if (lines.size() <= 1) return std::nullopt;

    static const std::regex ws("\\s+");
    static const std::regex capacity("^\\d+%$");
    const std::string& last = lines.back();
    std::vector<std::string> fields(std::sregex_token_iterator(last.begin(), last.end(), ws, -1),
                                    std::sregex_token_iterator());
    size_t pos = 0;
    while (pos < fields.size() && !std::regex_match(fields[pos], capacity)) ++pos;
    if (pos == fields.size() || pos < 3) return std::nullopt;

    const auto total = parseBlocks(fields[pos - 3]);
    const auto used = parseBlocks(fields[pos - 2]);
    const auto avail = parseBlocks(fields[pos - 1]);
    if (!total || !used || !avail) return std::nullopt;
    return DiskUsage{*total * 1024, *used * 1024, *avail * 1024};
}

}  // namespace vantorra
