// RecordingWindow<Base>: main-window operations (of MainWindowOps, or of a view derived from
// it) that write every call into one ordered list, e.g. "R:text" (report), "S:text"
// (status), "N:text" (notice), "progress:42", "title:42%", "beep", "wait:1500",
// "clearReport", "controls:running". Like the window, the progress bar keeps within 0..100.
// RecordingOps: such operations that are their own run host ("startRun:0", "endRun"); like
// the window, startRun clears gCancel.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "engine/Cancel.h"
#include "operator/MainWindowOps.h"

namespace lumbra {

template <class Base> class RecordingWindow : public Base {
public:
    std::vector<std::string> calls;
    std::vector<std::string> report; // the report's lines, without time stamps
    std::string port = "ttyUSB3";
    bool infoOnly = false;
    bool running = false; // the state of the controls

    void addReport(const std::string& text) override {
        report.push_back(text);
        calls.push_back("R:" + text);
    }
    void setStatus(const std::string& text) override { calls.push_back("S:" + text); }
    void showNotice(const std::string& text) override { calls.push_back("N:" + text); }
    void setProgressPosition(int percent) override {
        position_ = std::clamp(percent, 0, 100);
        calls.push_back("progress:" + std::to_string(percent));
    }
    int progressPosition() const override { return position_; }
    void setApplicationTitle(const std::string& title) override { calls.push_back("title:" + title); }
    void alertSound() override { calls.push_back("beep"); }
    void blockingWait(uint32_t ms) override { calls.push_back("wait:" + std::to_string(ms)); }
    std::string portText() const override { return port; }
    void clearReport() override {
        report.clear();
        calls.push_back("clearReport");
    }
    void setRunningControls(bool isRunning) override {
        running = isRunning;
        calls.push_back(isRunning ? "controls:running" : "controls:idle");
    }
    bool infoOnlyChecked() const override { return infoOnly; }

private:
    int position_ = 0;
};

class RecordingOps : public RecordingWindow<MainWindowOps>, public RunHost {
public:
    bool cancelAtStartRun = false; // gCancel as startRun found it
    PortError runPortError;        // what portError() gives

    MainWindowOps& ops() override { return *this; }
    void startRun(TCmd cmd) override {
        cancelAtStartRun = gCancel;
        gCancel = false;
        calls.push_back("startRun:" + std::to_string(cmd));
    }
    void endRun() override { calls.push_back("endRun"); }
    PortError portError() const override { return runPortError; }
};

} // namespace lumbra
