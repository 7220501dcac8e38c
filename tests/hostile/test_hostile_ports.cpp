// Port names that are no serial port: the open fails at once (a FIFO without a writer
// included), nothing stays open, the worker ends with "port not ready" and the updater says
// so and exits with that code.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/NotificationQueue.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "link/SerialPortPosix.h"
#include "tests/hostile/HostileKit.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Each test walks the same list of unusable names, so a name added to the list is tried by the
// direct open and by the worker alike.
class HostilePort : public ::testing::Test {
protected:
    HostilePort() {
        std::filesystem::create_directories(folder);
        std::ofstream(regularFile) << "not a terminal\n";
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        enableInternalMode(configHome);
    }

    // Has to stay first: members are initialised in declaration order, and each path below is
    // built from it. The name list comes last because it copies four of those paths.
    TempDir dir;
    const std::string folder = dir.file("folder");
    const std::string regularFile = dir.file("file");
    const std::string fifo = dir.file("fifo");
    // Its parent folders are never created, so the lookup already fails on the way to the file.
    const std::string nowhere = dir.file("no/such/port");
    const std::string configHome = dir.file("config");
    const std::vector<std::string> names{folder, regularFile, fifo, nowhere, "/dev/null", "ttyNoSuchPort"};
};

TEST_F(HostilePort, OpenFailsAtOnceAndLeavesNothingOpen) {
    PosixSerialPort port;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Counted anew for each name, so a descriptor left open by one name is not charged to the
        // next.
        const int before = openDescriptors();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.open(name, 9600), INVALID_HANDLE_VALUE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, cPromptly);
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST_F(HostilePort, WorkerEndsWithPortNotReadyAndNothingElse) {
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        NotificationQueue queue;
        TLumbraCommThread worker(queue.handle(), tCMD0, name);
        worker.runHere();
        // ElementsAre with a single element also demands that the queue holds nothing else, so a
        // second error or a progress message would fail here.
        EXPECT_THAT(queue.takeAll(), ElementsAre(Notification{cNT_ERROR, cEX_PORT_NOT_READY}));
    }
}

TEST_F(HostilePort, UpdaterNamesThePortAndExitsWithItsCode) {
    for (const std::string& name : {folder, fifo, nowhere}) {
        SCOPED_TRACE(name);
        const UpdaterResult r = runUpdater({"--port", name, "--yes"}, configHome);
        EXPECT_EQ(r.status, cEX_PORT_NOT_READY);
        // The name is expected in full and in quotes, just as it was given to --port.
        EXPECT_THAT(r.err, HasSubstr("Aborted because serial port \"" + name + "\" is not ready!"));
    }
}

} // namespace

} // namespace lumbra
