// The station's worker processes: one child process per logger, its output piped back,
// and one wait for whatever happens next (output, a worker's end, the operator's
// interrupt, a resized terminal, a wake-up, another descriptor such as the port events).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

struct WorkerEvent {
    enum class Kind { out, err, ended };
    int id = -1;
    Kind kind = Kind::out;
    std::string data;       // out, err: the bytes read
    int exitStatus = -1;    // ended: the exit status, or 128 + the signal that ended it
    int signal = 0;         // ended: the signal that ended it, 0 when it exited
    std::string signalName; // ended by a signal: the system's name of it ("Killed")
};

struct WorkerWait {
    std::vector<WorkerEvent> events;
    bool interrupted = false;  // Ctrl-C (POSIX: also SIGTERM, SIGHUP; Windows: Ctrl+Break, closing the console)
    bool resized = false;      // the terminal changed its size
    bool woken = false;        // wake() was called
    std::vector<int> readyFds; // the extra descriptors that became readable (POSIX)
};

// What the workers' wait reports besides the workers (for as long as the object lives).
struct WorkerWatch {
    bool interrupts = false; // take the operator's interrupt
    bool resizes = false;    // report a resized terminal
};

class Workers {
public:
    virtual ~Workers() = default;
    // Starts argv[0] with argv, stdin from the null device, stdout and stderr piped back;
    // when the station ends abruptly, the worker gets the interrupt (POSIX) or is ended with
    // it (Windows: by the workers' job object). Returns its id, or nothing with error set.
    virtual std::optional<int> start(const std::vector<std::string>& argv, std::string& error) = 0;
    // Passes the operator's interrupt on: the worker cancels its run.
    virtual void interrupt(int id) = 0;
    // Ends the worker at once.
    virtual void kill(int id) = 0;
    // The system's process id of a running worker; -1 when unknown.
    virtual long processId(int id) const = 0;
    // Waits until something happens, at most timeoutMs (-1: no limit). A worker's ended
    // event comes after all its output, once it has been reaped. extraFds are watched on
    // POSIX systems only; on Windows a source of events wakes the wait instead (wake()).
    virtual WorkerWait wait(int timeoutMs, const std::vector<int>& extraFds) = 0;
    // Makes the current or next wait return at once; safe from any thread.
    virtual void wake() = 0;
};

// The platform's workers (defined in the platform's file); never nullptr.
std::unique_ptr<Workers> startWorkers(WorkerWatch watch);

// The path of the running program, to start it again as a worker; argv0 when it cannot be
// found out (defined in the platform's file).
std::string thisProgram(const char* argv0);

} // namespace lumbra
