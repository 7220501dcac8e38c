// LinkProbe: a TCommThread whose link operations, buffers and progress are public, for
// testing them one by one on the calling thread. process() runs an optional function, so a
// test can also drive Execute (runHere) with a procedure of its own.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "engine/uCommThread.h"
#include "link/uRS232.h"

namespace lumbra {

class LinkProbe : public TCommThread {
public:
    explicit LinkProbe(int32_t hWindow = 0, TCmd cmd = tCMD0, std::string port = "ttyProbe")
        : TCommThread(hWindow, cmd, std::move(port)) {}

    using TCommThread::closePort;
    using TCommThread::getAnswerLine;
    using TCommThread::resetProgress;
    using TCommThread::sendCommand;
    using TCommThread::sendLine;
    using TCommThread::setProgress;
    using TCommThread::transferFrame;
    using TCommThread::transferLine;

    using TCommThread::FhPort;
    using TCommThread::FnProgres;
    using TCommThread::FRxBuffer;
    using TCommThread::FRxCnt;
    using TCommThread::FTxBuffer;

    // Opens FsPort as the worker does; true when a port is open.
    bool openLink() {
        FhPort = openComPort(FsPort, 9600);
        return FhPort != INVALID_HANDLE_VALUE;
    }

    std::function<void(LinkProbe&)> procedure;

protected:
    void process() override {
        if (procedure)
            procedure(*this);
    }
};

} // namespace lumbra
