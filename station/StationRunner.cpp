#include "station/StationRunner.h"

#include <mutex>
#include <sstream>
#include <thread>

#include "cmdline/CommandLine.h"
#include "station/Station.h"
#include "station/StopRequest.h"

namespace lumbra {

RowUpdate rowUpdate(const StationRow& row) {
    RowUpdate update;
    update.port = row.port;
    update.usb = row.usb;
    update.state = row.state;
    update.stateName = rowStateName(row);
    update.verify = row.verify;
    update.progress = row.progress;
    update.startedAt = row.startedAt;
    update.endedAt = row.endedAt;
    update.record = row.record;
    update.reportLines = row.reportLines;
    update.note = row.note;
    update.gone = row.portGone && finished(row.state);
    return update;
}

namespace {

// Discards what is written to it: the window shows the rows, not the station's lines.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

class ThreadStationRunner final : public StationRunner {
public:
    ~ThreadStationRunner() override {
        stop();
        wait();
    }

    void start(const StationOptions& options, const WorkerCommand& worker, Handlers handlers) override {
        wait();
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = std::make_shared<StopRequest>();
        // The workers are started from this thread, which lives until they have all ended:
        // on POSIX systems a worker is told when the thread that started it ends.
        thread_ = std::thread([options, worker, handlers = std::move(handlers), stop = stop_] {
            NullBuffer discard;
            std::ostream out(&discard);
            std::ostringstream err;
            StationSetup setup;
            setup.worker = worker;
            setup.out = &out;
            setup.err = &err;
            setup.watchInterrupts = false;
            setup.stop = stop.get();
            setup.onRowChange = [&handlers](const StationRow& row) { handlers.row(rowUpdate(row)); };
            setup.onRunProgress = setup.onRowChange;
            if (handlers.claimed)
                setup.onClaimedConverters = [&handlers](const std::string& text) { handlers.claimed(text); };
            setup.onRecordLost = [&handlers](const std::string& reason, const std::string& record) {
                if (handlers.recordLost)
                    handlers.recordLost(reason, record);
            };
            const int status = runStation(options, setup);
            // Only a station that could not start says why there; lost records come above.
            std::string error = status == cExitUsage ? err.str() : "";
            while (!error.empty() && error.back() == '\n')
                error.pop_back();
            handlers.ended(status, error);
        });
    }

    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            stop_->request();
    }

    void wait() override {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<StopRequest> stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<StationRunner> threadStationRunner() {
    return std::make_unique<ThreadStationRunner>();
}

} // namespace lumbra
