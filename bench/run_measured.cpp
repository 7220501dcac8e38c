// lumbra-bench-measure: runs a command and writes its own resource use, not that of the
// process that started it: "<exit status> <wall us> <user us> <system us> <peak RSS KiB>".
// A child of a large parent (a Python driver) would report the parent's peak RSS, as
// the kernel keeps the pre-exec high-water mark; this small program starts it instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace lumbra {

namespace {

long long microseconds(const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

int exitStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    if (argc < 3) {
        std::fprintf(stderr, "usage: lumbra-bench-measure RESULT_FILE COMMAND [ARG]...\n");
        return 2;
    }
    std::FILE* result = std::fopen(argv[1], "w");
    if (!result) {
        std::fprintf(stderr, "lumbra-bench-measure: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("lumbra-bench-measure: fork");
        return 2;
    }
    if (child == 0) {
        std::fclose(result);
        execvp(argv[2], argv + 2);
        std::perror("lumbra-bench-measure: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto wall = std::chrono::steady_clock::now() - started;
    std::fprintf(result, "%d %lld %lld %lld %ld\n", exitStatus(status),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()),
                 microseconds(usage.ru_utime), microseconds(usage.ru_stime), usage.ru_maxrss);
    std::fclose(result);
    return exitStatus(status);
}
