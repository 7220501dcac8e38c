// RecordingOps: main-window operations that write every call into one ordered list, e.g.
// "R:text" (report), "S:text" (status), "N:text" (notice), "startRun:0", "endRun",
// "progress:42", "title:42%", "beep", "wait:1500", "clearReport", "controls:running".
// It is its own run host. Like the window, startRun clears gCancel and the progress bar keeps within 0..100.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "ui/MainWindowOps.h"

class RecordingOps : public MainWindowOps, public RunHost {
public:
    MainWindowOps& ops() override { return *this; }
    std::vector<std::string> calls;
    std::string port = "ttyUSB3";
    bool infoOnly = false;
    bool cancelAtStartRun = false; // gCancel as startRun found it
    PortError runPortError;        // what portError() gives

    void addReport(const std::string& text) override { calls.push_back("R:" + text); }
    void setStatus(const std::string& text) override { calls.push_back("S:" + text); }
    void showNotice(const std::string& text) override { calls.push_back("N:" + text); }
    void startRun(TCmd cmd) override {
        cancelAtStartRun = gCancel;
        gCancel = false;
        calls.push_back("startRun:" + std::to_string(cmd));
    }
    void endRun() override { calls.push_back("endRun"); }
    void setProgressPosition(int percent) override {
        position_ = std::clamp(percent, 0, 100);
        calls.push_back("progress:" + std::to_string(percent));
    }
    int progressPosition() const override { return position_; }
    void setApplicationTitle(const std::string& title) override { calls.push_back("title:" + title); }
    void alertSound() override { calls.push_back("beep"); }
    void blockingWait(uint32_t ms) override { calls.push_back("wait:" + std::to_string(ms)); }
    std::string portText() const override { return port; }
    void clearReport() override { calls.push_back("clearReport"); }
    void setRunningControls(bool running) override { calls.push_back(running ? "controls:running" : "controls:idle"); }
    bool infoOnlyChecked() const override { return infoOnly; }
    PortError portError() const override { return runPortError; }

private:
    int position_ = 0;
};
