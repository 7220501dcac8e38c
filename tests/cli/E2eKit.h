// End-to-end helpers: a simulated logger served on a real pseudo-terminal, the updater run
// in this process on a virtual clock or as the real lumbra-update-cli program, and checks
// of what the updater printed and what the logger ended up holding.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "sim/SimEngine.h"
#include "tests/sim/SimTestKit.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

struct UpdaterResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The texts of the report lines in out; a line not of the form "hh-nn-ss -> text" fails
// the test.
std::vector<std::string> reportTexts(const std::string& out);
std::vector<std::string> withoutProgress(const std::vector<std::string>& texts);
bool contains(const std::vector<std::string>& texts, const std::string& text);

// The report of a successful update of the built-in image from a logger of class 0xC802
// running the Lumbra application, progress lines left out.
std::vector<std::string> builtInUpdateReport(const std::string& port);

// Runs the command-line updater in this process, as its main does after the options and
// the confirmation: the run flags from options, the image source, the run to its end. The
// pauses of the run take no time (the fixture's virtual clock).
class InProcessUpdater {
public:
    InProcessUpdater();
    ~InProcessUpdater();
    InProcessUpdater(const InProcessUpdater&) = delete;
    InProcessUpdater& operator=(const InProcessUpdater&) = delete;

    UpdaterResult run(const CliOptions& options);

    VirtualClock clock;
    // Set it (and call requestCancel) to play a Ctrl-C.
    std::atomic<bool> interrupted{false};
    int restarts = 0;

private:
    UseClock useClock_{clock};
};

// How the program is started besides its arguments.
struct ProgramLaunch {
    // A program (searched in PATH) with its arguments that runs lumbra-update-cli with the
    // updater's arguments following: {"setpriv", ...}, {"bash", "-c", "\"$0\" \"$@\" | head -1"}.
    std::vector<std::string> prefix;
    std::vector<std::string> env; // extra NAME=value entries
};

// Runs the real lumbra-update-cli with args, stdin from /dev/null, the settings store in
// configHome. whileRunning (if set) is called with the process id while it runs.
UpdaterResult runCliProgram(const std::vector<std::string>& args, const std::string& configHome,
                            const std::function<void(pid_t)>& whileRunning = {}, const ProgramLaunch& launch = {});

// Writes into folder the settings file that switches on the internal service mode, for a
// program whose XDG_CONFIG_HOME is folder.
void enableInternalMode(const std::string& folder);

} // namespace lumbra
