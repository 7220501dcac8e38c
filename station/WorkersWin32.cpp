// Workers on Windows: CreateProcessW with the worker's standard output and error piped
// back, every worker in one job object that ends them all once the station's handle to it
// closes (the station ended, crashed or its console was closed), a reader thread per pipe,
// and one event that the readers, wake() and the console's control handler set, which the
// station's wait sleeps on. A worker is a process group of its own, so the console's Ctrl+C
// reaches the station alone; the station cancels a worker's run through the worker's cancel
// event (cmdline/CommandLine.h), which works with or without a console to share.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "cmdline/CommandLine.h"
#include "link/WideText.h"
#include "operator/ProgramFile.h"
#include "platform/Win32Names.h"
#include "station/CommandLineQuoting.h"
#include "station/Terminal.h"
#include "station/Workers.h"

namespace lumbra {

namespace {

// Set by the console's control handler; the event lives as long as the program.
std::atomic<bool> gInterrupted{false};
const HANDLE gInterruptEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    gInterrupted = true;
    SetEvent(gInterruptEvent);
    // A closed console ends the program once the handler returns: holding it gives the
    // runs the system's grace time to end cancelled; the station's exit ends it.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

struct Child {
    HANDLE process = nullptr;
    HANDLE cancel = nullptr; // the worker's cancel event, held from its start
    DWORD pid = 0;
    int openPipes = 2;
    std::thread out;
    std::thread err;
};

HANDLE jobEndingItsProcesses() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

std::string failure(const char* what) {
    return std::string(what) + ": " + systemMessage(GetLastError());
}

// The worker's ends of its standard streams (inheritable) and the station's ends of the pipes.
struct StreamHandles {
    HANDLE input = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    HANDLE outRead = nullptr;
    HANDLE errRead = nullptr;

    void closeWorkersEnds() {
        for (HANDLE* h : {&input, &outWrite, &errWrite})
            if (*h) {
                CloseHandle(*h);
                *h = nullptr;
            }
    }
    void closeAll() {
        closeWorkersEnds();
        for (HANDLE* h : {&outRead, &errRead})
            if (*h) {
                CloseHandle(*h);
                *h = nullptr;
            }
    }
};

bool createStreams(StreamHandles& s, std::string& error) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    s.input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (s.input == INVALID_HANDLE_VALUE) {
        s.input = nullptr;
        error = failure("cannot open the null device");
        return false;
    }
    if (!CreatePipe(&s.outRead, &s.outWrite, &inherited, 0) || !CreatePipe(&s.errRead, &s.errWrite, &inherited, 0)) {
        error = failure("cannot create a pipe");
        s.closeAll();
        return false;
    }
    SetHandleInformation(s.outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(s.errRead, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Started suspended: the worker runs once it is in the job and its cancel event exists.
// Workers share the station's console (closing it reaches them too); a station without one
// gives them none either, rather than a console window each.
DWORD creationFlags() {
    const DWORD noConsole = GetConsoleCP() == 0 ? DETACHED_PROCESS : 0;
    return CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | noConsole;
}

HANDLE cancelEvent(DWORD pid) {
    return CreateEventW(nullptr, TRUE, FALSE, widen(workerCancelEventName(pid)).c_str());
}

class Win32Workers final : public Workers {
public:
    explicit Win32Workers(WorkerWatch watch)
        : watch_(watch), job_(jobEndingItsProcesses()), ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          columns_(watch.resizes ? outputColumns() : 0) {
        if (watch_.interrupts)
            SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }

    ~Win32Workers() override {
        if (job_)
            TerminateJobObject(job_, 1);
        for (auto& [id, child] : children_)
            endChild(child);
        if (watch_.interrupts)
            SetConsoleCtrlHandler(onConsoleControl, FALSE);
        if (job_)
            CloseHandle(job_);
        CloseHandle(ready_);
    }

    Win32Workers(const Win32Workers&) = delete;
    Win32Workers& operator=(const Win32Workers&) = delete;

    std::optional<int> start(const std::vector<std::string>& argv, std::string& error) override {
        if (!job_ || !ready_) {
            error = "cannot start a worker: no job object for the workers";
            return std::nullopt;
        }
        StreamHandles streams;
        if (!createStreams(streams, error))
            return std::nullopt;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = streams.input;
        startup.hStdOutput = streams.outWrite;
        startup.hStdError = streams.errWrite;
        const std::wstring program = widen(argv.at(0));
        std::wstring commandLine = widen(windowsCommandLine(argv));
        PROCESS_INFORMATION info{};
        const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                            creationFlags(), nullptr, nullptr, &startup, &info);
        streams.closeWorkersEnds();
        if (!started) {
            error = failure("cannot start the worker program");
            streams.closeAll();
            return std::nullopt;
        }
        const HANDLE cancel = cancelEvent(info.dwProcessId);
        if (!cancel || !AssignProcessToJobObject(job_, info.hProcess)) {
            error = failure(cancel ? "cannot start a worker in the station's job" : "cannot create a cancel event");
            TerminateProcess(info.hProcess, 1);
            for (const HANDLE h : {info.hThread, info.hProcess, cancel})
                if (h)
                    CloseHandle(h);
            streams.closeAll();
            return std::nullopt;
        }
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        const int id = nextId_++;
        Child& child = children_[id];
        child.process = info.hProcess;
        child.cancel = cancel;
        child.pid = info.dwProcessId;
        child.out = std::thread([this, id, pipe = streams.outRead] { readPipe(id, pipe, WorkerEvent::Kind::out); });
        child.err = std::thread([this, id, pipe = streams.errRead] { readPipe(id, pipe, WorkerEvent::Kind::err); });
        return id;
    }

    void wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        SetEvent(ready_);
    }

    void interrupt(int id) override {
        if (const auto it = children_.find(id); it != children_.end())
            SetEvent(it->second.cancel);
    }

    void kill(int id) override {
        if (const auto it = children_.find(id); it != children_.end())
            TerminateProcess(it->second.process, 1);
    }

    long processId(int id) const override {
        const auto it = children_.find(id);
        return it == children_.end() ? -1 : static_cast<long>(it->second.pid);
    }

    // Descriptors are a POSIX thing: the port events wake the wait instead (extraFds unused).
    WorkerWait wait(int timeoutMs, const std::vector<int>& /*extraFds*/) override {
        const HANDLE handles[] = {ready_, gInterruptEvent};
        const DWORD count = watch_.interrupts ? 2 : 1;
        WaitForMultipleObjects(count, handles, FALSE, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
        WorkerWait result;
        std::vector<int> closed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result.events.swap(pending_);
            closed.swap(closedPipes_);
            result.woken = woken_;
            woken_ = false;
        }
        result.interrupted = watch_.interrupts && gInterrupted.exchange(false);
        if (watch_.resizes)
            result.resized = columnsChanged();
        for (const int id : closed)
            pipeClosed(id, result);
        return result;
    }

private:
    // A reader thread: everything the pipe brings, then its end.
    void readPipe(int id, HANDLE pipe, WorkerEvent::Kind kind) {
        char buffer[8192];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            WorkerEvent event;
            event.id = id;
            event.kind = kind;
            event.data.assign(buffer, n);
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(std::move(event));
            SetEvent(ready_);
        }
        CloseHandle(pipe);
        std::lock_guard<std::mutex> lock(mutex_);
        closedPipes_.push_back(id);
        SetEvent(ready_);
    }

    // A worker whose pipes are both closed has ended (or is about to): its end follows its output.
    void pipeClosed(int id, WorkerWait& result) {
        const auto it = children_.find(id);
        if (it == children_.end() || --it->second.openPipes > 0)
            return;
        WorkerEvent ended;
        ended.id = id;
        ended.kind = WorkerEvent::Kind::ended;
        ended.exitStatus = endChild(it->second);
        result.events.push_back(ended);
        children_.erase(it);
    }

    // Waits for the child's process and its readers; returns its exit code.
    static int endChild(Child& child) {
        WaitForSingleObject(child.process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(child.process, &code);
        CloseHandle(child.process);
        CloseHandle(child.cancel);
        for (std::thread* reader : {&child.out, &child.err})
            if (reader->joinable())
                reader->join();
        return static_cast<int>(code);
    }

    bool columnsChanged() {
        const int now = outputColumns();
        const bool changed = now != columns_;
        columns_ = now;
        return changed;
    }

    WorkerWatch watch_;
    HANDLE job_;
    HANDLE ready_;
    int columns_;
    int nextId_ = 1;
    std::map<int, Child> children_;
    std::mutex mutex_;
    std::vector<WorkerEvent> pending_; // under mutex_
    std::vector<int> closedPipes_;     // under mutex_: one entry per closed pipe
    bool woken_ = false;               // under mutex_
};

} // namespace

std::unique_ptr<Workers> startWorkers(WorkerWatch watch) {
    return std::make_unique<Win32Workers>(watch);
}

std::string thisProgram(const char* argv0) {
    const std::wstring path = programFile();
    return path.empty() ? std::string(argv0) : narrow(path);
}

} // namespace lumbra
