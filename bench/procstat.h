#pragma once

// What the benchmarks read about a running process from /proc.

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace procstat {

// CPU time of every thread of a process, in seconds, from the scheduler's own
// nanosecond counters rather than /proc/PID/stat's 10 ms ticks. 0 for no process.
inline double cpuSeconds(pid_t pid)
{
    if (pid <= 0)
        return 0;
    double total = 0;
    std::error_code ec;
    for (const auto& task :
        std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// A "Key: N kB" line of /proc/PID/status, in KiB; -1 when it is not there.
inline long statusKb(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}

} // namespace procstat
