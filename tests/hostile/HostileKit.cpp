/*
 * Runs the updater against a deadline and prepares or inspects what the tests feed it. The
 * watchdog sits in the callback that receives the child's pid, so it can end a child that outlasts
 * the limit. Header and record texts are rendered from image source 1, and joined in that order
 * they form a complete image file. Whether a run did harm is judged by the requests the simulated
 * logger recorded and by its program memory.
 */
#include "tests/hostile/HostileKit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "images/uImages.h"

namespace lumbra {

UpdaterResult runUpdater(const std::vector<std::string>& args, const std::string& configHome,
                         std::chrono::seconds limit) {
    bool killed = false;
    UpdaterResult result = runCliProgram(args, configHome, [&](pid_t pid) {
        const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (process < 0)
            return; // no watchdog on this kernel; the test's own time-out remains
        pollfd p{process, POLLIN, 0};
        // A pidfd becomes readable when its process ends, so a poll result of 0 means the limit
        // passed with the child still running.
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 0) {
            kill(pid, SIGKILL);
            killed = true;
        }
        close(process);
    });
    EXPECT_FALSE(killed) << "the updater was still running after " << limit.count() << " s";
    return result;
}

// The count includes the descriptor that the directory listing itself uses, so compare two counts
// rather than reading one as absolute.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::string builtInHeader() {
    const TBl3FileHeader h = getImageHeader(1);
    return "bootloader=" + std::to_string(h.kest_bl) + "\nbootloader version=" + std::to_string(h.kest_bl_ver) +
           "\nclass=" + std::to_string(h.kest_class) + "\nversionH=" + std::to_string(h.kest_verH) +
           "\nversionL=" + std::to_string(h.kest_verL) + "\nplatform=" + std::to_string(h.kest_platform) +
           "\nprint=" + std::to_string(h.kest_print) + "\ndate=" + h.kest_date + "\n";
}

std::string builtInRecords() {
    std::string records;
    for (int32_t i = 0; i <= getLastLineIndex(1); ++i) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        imageAccess(1, cImageItemLine, i, header, last, line);
        records += line + "\n";
    }
    return records;
}

void writeSparseFile(const std::string& path, const std::string& prefix, long long size) {
    // The temporary stream is closed at the end of this statement, so prefix is written before
    // truncate extends the file with a hole that reads as zero bytes.
    std::ofstream(path, std::ios::binary) << prefix;
    if (truncate(path.c_str(), size) != 0)
        throw std::runtime_error("cannot size " + path);
}

bool untouched(const SimulatedLogger& logger) {
    const SimState s = logger.state();
    for (const SeenRequest& r : s.requests)
        if (r.command.rfind("cBL_ERASE", 0) == 0 || r.command.rfind("data", 0) == 0)
            return false;
    return s.program.empty();
}

} // namespace lumbra
