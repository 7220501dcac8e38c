/*
 * Gathers what a POSIX system tells about a port's device file without opening it. inspectPort
 * resolves the port name to a path and stops early, listing claimed converters, when nothing is
 * there. Otherwise it records kind, group and access, then looks for holders by matching the
 * open-file links of each process against the resolved path. The lock list is a fallback for when
 * that search finds nobody and some processes were unreadable.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/PortFacts.h"
#include "link/SerialPortPosix.h"
#include "operator/uPortList.h"

namespace fs = std::filesystem;

namespace lumbra {

namespace {

std::string groupName(gid_t gid) {
    const group* g = getgrgid(gid);
    // A group without an entry in the group database is shown by its number.
    return g ? g->gr_name : std::to_string(gid);
}

std::string userName() {
    const passwd* p = getpwuid(getuid());
    return p ? p->pw_name : std::to_string(getuid());
}

std::string fileKind(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISREG(st.st_mode))
        return "a regular file";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISBLK(st.st_mode))
        return "a block device";
    std::error_code ec;
    // The path may be a symbolic link, so it is resolved before the comparison; on an error
    // canonical returns an empty path, which doesn't match. Any other character device passes as
    // serial and gets an empty kind.
    if (fs::canonical(path, ec) == "/dev/null")
        return "the null device";
    return {};
}

bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string programOf(const fs::path& processDir) {
    std::ifstream in(processDir / "comm");
    std::string name;
    std::getline(in, name);
    // The name is empty when the process has ended since it was listed or its comm file can't be
    // read.
    return name.empty() ? "another program" : name;
}

// Whether one of the process's open files is target; hidden is set when its list of open
// files may not be read.
bool holds(const fs::path& processDir, const fs::path& target, bool& hidden) {
    std::error_code ec;
    fs::directory_iterator it(processDir / "fd", ec);
    if (ec) {
        // Only a refused permission counts as hidden. A process that ended in the meantime also
        // fails here, but it holds nothing. An earlier true is kept, as the flag is shared by all
        // processes searched.
        hidden = hidden || ec == std::errc::permission_denied;
        return false;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == target && !linkError)
            return true;
    }
    return false;
}

void findHolders(const fs::path& target, const std::string& procDir, PortFacts& facts) {
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (!isNumber(pid) || pid == self)
            continue;
        if (holds(it->path(), target, facts.holdersHidden))
            facts.holders.push_back({std::strtol(pid.c_str(), nullptr, 10), programOf(it->path())});
    }
}

// The processes with a lock on the file, from the lock list everybody may read; it finds
// holders whose open files are hidden from this user, as long as they lock the port.
void findLockHolders(const struct stat& st, const std::string& procDir, PortFacts& facts) {
    std::ifstream locks(procDir + "/locks");
    const long self = getpid();
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, advisory, mode, file;
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // A line with "->" is a process still waiting for a lock, so it doesn't hold the file.
        if (!(fields >> number >> type >> advisory >> mode >> pid >> file) || type == "->" || pid == self)
            continue;
        // Device numbers are hexadecimal and the inode decimal: "08:01:1234" gives 8, 1 and 1234.
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3)
            continue;
        // The lock list names the file system the file lies on and its inode, hence st_dev and not
        // st_rdev, the number of the device itself.
        if (major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino)
            facts.holders.push_back({pid, programOf(fs::path(procDir) / std::to_string(pid))});
    }
}

} // namespace

PortFacts inspectPort(const std::string& portName, const std::string& procDir) {
    PortFacts facts;
    facts.devicePath = serialDevicePath(portName);
    facts.userName = userName();
    struct stat st {};
    if (portName.empty() || ::stat(facts.devicePath.c_str(), &st) != 0) {
        facts.claimed = currentPortSource().claimedConverters();
        return facts;
    }
    facts.exists = true;
    facts.fileKind = fileKind(facts.devicePath, st);
    facts.ownerGroup = groupName(st.st_gid);
    facts.mayOpen = ::access(facts.devicePath.c_str(), R_OK | W_OK) == 0;
    std::error_code ec;
    // The links under fd show resolved paths, so a port named through a symbolic link would match
    // no process without this step.
    const fs::path target = fs::canonical(facts.devicePath, ec);
    if (!ec)
        findHolders(target, procDir, facts);
    if (facts.holders.empty() && facts.holdersHidden)
        findLockHolders(st, procDir, facts);
    return facts;
}

} // namespace lumbra
