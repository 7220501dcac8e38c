// A Lumbra update or verify run on the calling thread against a FakeLogger behind a scripted
// port, with a virtual clock: what went over the wire, what was posted and every pause.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/NotificationQueue.h"
#include "engine/Notify.h"
#include "engine/uLumbraCommThread.h"
#include "engine/uLumbraVerifyThread.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

using Notifications = std::vector<Notification>;

class ProcedureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetRunFlags();
        gImageIndex = -1;
        gCancel = false;
        logger.answerOn(port);
    }
    void TearDown() override {
        resetRunFlags();
        gImageIndex = -1;
        gCancel = false;
        gFileLines.clear();
        gFileHeader = {};
    }

    // One whole run, as a worker thread would do it, and everything it posted: the update,
    // or the verify for a verify command.
    Notifications run(TCmd cmd = tCMD0) {
        std::unique_ptr<TCommThread> worker;
        if (isVerifyCommand(cmd))
            worker = std::make_unique<TLumbraVerifyThread>(queue.handle(), cmd, "ttyFake");
        else
            worker = std::make_unique<TLumbraCommThread>(queue.handle(), cmd, "ttyFake");
        worker->runHere();
        return queue.takeAll();
    }

    // The record lines written to the port, in order.
    std::vector<std::string> linesSent() const {
        std::vector<std::string> lines;
        for (const Bytes& w : port.writes())
            if (!w.empty() && w[0] == ':')
                lines.emplace_back(w.begin(), w.end());
        return lines;
    }
    // The command frames written to the port (wake frames left out), in order.
    std::vector<Bytes> framesSent() const {
        std::vector<Bytes> frames;
        for (const Bytes& w : port.writes())
            if (w.size() == 8 && (w[0] & 0x80))
                frames.push_back(w);
        return frames;
    }

    static Notifications withoutProgress(const Notifications& all) {
        Notifications rest;
        for (const Notification& n : all)
            if (n.code != cNT_PROGRESS)
                rest.push_back(n);
        return rest;
    }
    static std::vector<int32_t> progressOf(const Notifications& all) {
        std::vector<int32_t> values;
        for (const Notification& n : all)
            if (n.code == cNT_PROGRESS)
                values.push_back(n.value);
        return values;
    }

    // What the identification and the device info of the default FakeLogger, found running
    // its application, post, followed by more.
    static Notifications identifiedRunningLogger(const Notifications& more) {
        Notifications posted = {{cNT_CLASS, 26151}, {cNT_VERSION, 0x0110},    {cNT_CLASS, 0xC802},
                                {cNT_VERSION, 0},   {cNT_PLATFORM, 16},       {cNT_PRINT, 18},
                                {cNT_INFO, 1},      {cNT_UPDATE_CLASS, 26151}};
        posted.insert(posted.end(), more.begin(), more.end());
        return posted;
    }

    static std::string builtInLine(int32_t index) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        imageAccess(1, cImageItemLine, index, header, last, line);
        return line;
    }
    static std::string commandLine(uint8_t command, uint16_t address = 0) { return recordLine(5, address, {command}); }
    static void useFileImage(const TBl3FileHeader& header, std::vector<std::string> lines) {
        gFileHeader = header;
        gFileLines = std::move(lines);
        gImageIndex = 0;
    }
    // A file image that fits the default FakeLogger.
    static TBl3FileHeader fittingHeader() { return {26151, 1, 16, 16, 18, "01.01.2024 00:00:00", 3, 0}; }

    ScriptedSerialPort port;
    UseSerialPort usePort{port};
    VirtualClock clock;
    UseClock useClock{clock};
    FakeLogger logger;
    NotificationQueue queue;
};

} // namespace lumbra
