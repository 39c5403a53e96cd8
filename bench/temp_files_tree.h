/*
 * Fills a directory with small, aged .tmp files, giving a benchmark a known number of old files to
 * detect.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace vantorra::bench {

// COUNT files named *.tmp, 100 to a folder, a year old: each one a temporary-file finding.
inline void makeTempFiles(const std::string& root, int count) {
    std::filesystem::create_directories(root);
    // 400 days back, safely past a year; stamped after the write, which would itself renew the
    // modification time.
    const std::time_t then = ::time(nullptr) - 400L * 86400L;
    const timespec old[2] = {{then, 0}, {then, 0}};
    for (int i = 0; i < count; ++i) {
        const std::string dir = root + "/d" + std::to_string(i / 100);
        // Files 0 to 99 go in d0, 100 to 199 in d1.
        if (i % 100 == 0) ::mkdir(dir.c_str(), 0755);
        const std::string file = dir + "/f" + std::to_string(i) + ".tmp";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)::write(fd, "temporary", 9);
            ::futimens(fd, old);
            ::close(fd);
        }
    }
}

}  // namespace vantorra::bench
