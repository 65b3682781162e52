#pragma once
// Runs a command to its end for a benchmark: its standard output kept, its wall time, and its
// peak resident memory from GNU time around it (a process spawned straight from the benchmark
// would count the benchmark's own pages, which it shares until it runs the command, in its
// peak). Header-only, so that benchmarks use it without the test support library.
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

struct BenchRun {
    int status = -1;        // exit status; -1 when it could not run or did not exit
    double seconds = 0;     // wall time
    double peakMb = 0;      // peak resident memory (with BENCH_MEASURE_MEMORY)
    std::string out;        // standard output
};

enum {
    BENCH_MEASURE_MEMORY = 1,
    BENCH_DROP_STDERR = 2   // standard error to /dev/null instead of the benchmark's own
};

inline BenchRun Bench_runProcess(const std::vector<std::string> &command, int flags)
{
    BenchRun r;
    std::vector<std::string> args;
    std::string rssFile;
    if (flags & BENCH_MEASURE_MEMORY) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-rss-XXXXXX").string();
        const int fd = mkstemp(&pattern[0]);
        if (fd < 0)
            return r;
        close(fd);
        rssFile = pattern;
        args = {"/usr/bin/time", "-f", "%M", "-o", rssFile};
    }
    args.insert(args.end(), command.begin(), command.end());
    int pipeFds[2];
    if (pipe(pipeFds)) {
        if (!rssFile.empty())
            unlink(rssFile.c_str());
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
    if (flags & BENCH_DROP_STDERR)
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[1]);
    if (spawned) {
        close(pipeFds[0]);
        if (!rssFile.empty())
            unlink(rssFile.c_str());
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!rssFile.empty()) {
        // GNU time puts a line about a non-zero exit status before the number.
        if (FILE *f = fopen(rssFile.c_str(), "r")) {
            char line[256];
            long kb = 0;
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "%ld", &kb) == 1)
                    r.peakMb = kb / 1024.0;
            fclose(f);
        }
        unlink(rssFile.c_str());
    }
    return r;
}
