// lumbra-soak: runs the Lumbra update again and again against the simulated logger with
// faults drawn from a seed, checks every run's end and prints the figures. It exits with 1
// when any run broke an invariant: a success without the image in the logger, an outcome
// the injected fault cannot explain, a hang, a port left open or a notification too many.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "engine/uRunFlags.h"
#include "images/uFWVersions.h"
#include "sim/SimCommandLine.h"
#include "tests/soak/SoakImage.h"
#include "tests/soak/SoakPlan.h"
#include "tests/soak/SoakSession.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

namespace {

// Command-line choices go into Options; main then draws one fault plan per seed, plays it through
// a fresh SoakSession and hands the result to account. That function prints each violation as it
// finds it and adds the run to Figures, which printFigures turns into the closing table and
// clean() into the exit status. Sessions run strictly one after another, because the run flags and
// the virtual clock are set up anew for each.
struct Options {
    int runs = 200;
    uint32_t seed = 1;
    std::string image = "small";
    int dataRecords = 24;
    SessionLimits limits;
    int idleLimitMs = 30000;
    bool verbose = false;
};

// Has no count for hangs, so runs exceeds done + failed + givenUp by the number of sessions of
// that class that hung.
struct ClassFigures {
    int runs = 0;
    int done = 0;
    int failed = 0;
    int givenUp = 0;
};

struct Figures {
    int runs = 0;
    int done = 0;
    // Keyed by the failure code of the outcome, as is givenUp, so each code gets a line of its own
    // in the figures.
    std::map<int32_t, int> failed;
    std::map<int32_t, int> givenUp;
    int hangs = 0;
    int falseSuccesses = 0;
    int unexpectedOutcomes = 0;
    int portProblems = 0;
    int otherViolations = 0;
    int restarts = 0;
    int workers = 0;
    double worstTimeRatio = 0;
    std::map<FaultClass, ClassFigures> byClass;

    // Failed and given-up runs do not count against the soak: a fault may well cause them. Only an
    // outcome its plan cannot explain does, through unexpectedOutcomes.
    bool clean() const {
        return hangs == 0 && falseSuccesses == 0 && unexpectedOutcomes == 0 && portProblems == 0 &&
               otherViolations == 0;
    }
};

// What is wrong with a reported success; empty when the logger really holds the image.
std::string successProblem(const SoakImage& image, const FaultPlan& plan, const SimState& sim) {
    // Comparing the counts first lets the loop below look up the image's records only: with equal
    // counts and every address found, the logger has no room for an extra record.
    if (sim.program.size() != image.records.size())
        return "the logger holds " + std::to_string(sim.program.size()) + " records, the image " +
               std::to_string(image.records.size());
    for (const auto& [address, data] : image.records) {
        const auto it = sim.program.find(address);
        if (it == sim.program.end() || it->second != data)
            return "record " + std::to_string(address) + " differs";
    }
    // The check for an empty order must come first, as back() on an empty container is undefined.
    // An image without a vector table skips this rule.
    if (image.vectorTable && (sim.programOrder.empty() || sim.programOrder.back() != *image.vectorTable))
        return "the vector table was not programmed last";
    if (!sim.updateCompleted)
        return "the new firmware never answered";
    // Blocks must be formatted from the highest down: entry 0 is block 1023, entry 1 is block
    // 1022, entry 1023 is block 0. A wrong count leaves inOrder false, so the loop never indexes
    // past the end.
    if (plan.formatMemory) {
        bool inOrder = sim.formattedBlocks.size() == 1024;
        for (size_t i = 0; inOrder && i < 1024; ++i)
            inOrder = sim.formattedBlocks[i] == 1023 - i;
        if (!inOrder)
            return "the memory was not formatted: " + std::to_string(sim.formattedBlocks.size()) + " blocks done";
        // SoakSession::run waits up to 2 s for this command before it copies the simulator's
        // state, so a command still on its way is not missed.
        if (!sim.finalReceived)
            return "the memory format was not finished with the final command";
    }
    return {};
}

void report(const FaultPlan& plan, const std::string& what) {
    std::printf("VIOLATION seed %u (%s %s): %s\n", plan.seed, faultClassName(plan.kind), plan.detail.c_str(),
                what.c_str());
}

void account(Figures& f, const SoakImage& image, const FaultPlan& plan, const SessionResult& r, int maxRestarts) {
    ++f.runs;
    f.restarts += r.outcome.restarts;
    f.workers += r.workers;
    f.portProblems += r.portProblems;
    f.worstTimeRatio = std::max(f.worstTimeRatio, r.worstTimeRatio);
    // The first run of a class creates its entry with all counts at zero.
    ClassFigures& c = f.byClass[plan.kind];
    ++c.runs;
    switch (r.outcome.kind) {
    case OutcomeKind::done:
        ++f.done;
        ++c.done;
        break;
    case OutcomeKind::failed:
        ++f.failed[r.outcome.code];
        ++c.failed;
        break;
    case OutcomeKind::givenUp:
        ++f.givenUp[r.outcome.code];
        ++c.givenUp;
        break;
    case OutcomeKind::hang: ++f.hangs; break;
    }
    for (const std::string& v : r.violations) {
        report(plan, v);
        // Hangs and port problems have counters of their own, so they are told apart by their text
        // here and not counted twice. "progress 40 after 60" counts as other, "hang: no
        // notification..." does not. Rewording a violation in SoakSession can therefore move it to
        // another counter.
        if (v.rfind("hang", 0) != 0 && v.find("port") == std::string::npos)
            ++f.otherViolations;
    }
    if (r.outcome.kind == OutcomeKind::done) {
        if (const std::string problem = successProblem(image, plan, r.sim); !problem.empty()) {
            ++f.falseSuccesses;
            report(plan, "false success: " + problem);
        }
    }
    // Checked both ways: a completed run must have shown the success text, and a failed, given-up
    // or hung one must not.
    if (r.successShown != (r.outcome.kind == OutcomeKind::done)) {
        ++f.otherViolations;
        report(plan, "the handler's success text does not match " + describe(r.outcome));
    }
    // A hang is already counted by its kind and carries no failure code to hold against the plan.
    if (r.outcome.kind != OutcomeKind::hang) {
        if (const auto why = unexpectedOutcome(plan, r.outcome, r.sim, maxRestarts)) {
            ++f.unexpectedOutcomes;
            report(plan, *why);
        }
    }
}

void printFigures(const Figures& f, double seconds) {
    std::printf("\nruns                 %d  (%d workers, %d automatic restarts)\n", f.runs, f.workers, f.restarts);
    std::printf("completed            %d\n", f.done);
    for (const auto& [code, n] : f.failed)
        std::printf("failed with %-8d %d\n", code, n);
    for (const auto& [code, n] : f.givenUp)
        std::printf("given up with %-6d %d\n", code, n);
    std::printf("false successes      %d\n", f.falseSuccesses);
    std::printf("hangs                %d\n", f.hangs);
    std::printf("ports left open      %d\n", f.portProblems);
    std::printf("unexpected outcomes  %d\n", f.unexpectedOutcomes);
    std::printf("other violations     %d\n", f.otherViolations);
    // A value above 1.00 means some worker overran its allowance, which the session also recorded
    // as a violation.
    std::printf("worst worker time    %.2f of what its attempts allow\n", f.worstTimeRatio);
    std::printf("wall time            %.1f s\n\n", seconds);
    std::printf("%-16s %6s %6s %6s %8s\n", "fault class", "runs", "done", "failed", "given up");
    for (const auto& [kind, c] : f.byClass)
        std::printf("%-16s %6d %6d %6d %8d\n", faultClassName(kind), c.runs, c.done, c.failed, c.givenUp);
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, so the pattern needs a writable buffer, which then
    // holds the real path. An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumbra-soak-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    return pattern;
}

SoakImage soakImage(const Options& o, const std::string& dir) {
    if (o.image == "builtin")
        return builtinSoakImage(LUMBRA_BUILTIN_IMAGE_FILE);
    return smallSoakImage(dir, o.dataRecords);
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    Options o;
    CLI::App app{"Fault soak of the Lumbra update against the simulated logger", "lumbra-soak"};
    app.add_option("--runs", o.runs, "Sessions to run")->check(CLI::PositiveNumber);
    app.add_option("--seed", o.seed, "Seed of the first session; session i uses seed + i");
    app.add_option("--image", o.image, "small (a generated image) or builtin (the built-in image)")
        ->check(CLI::IsMember({"small", "builtin"}));
    app.add_option("--data-records", o.dataRecords, "Data records of the small image")->check(CLI::Range(2, 400));
    app.add_option("--max-restarts", o.limits.maxRestarts, "Automatic restarts before a session gives up");
    app.add_option("--idle-limit-ms", o.idleLimitMs, "Silence after which a worker counts as hanging");
    app.add_option("--slack", o.limits.slackSeconds, "Seconds added to the time a worker's attempts allow");
    app.add_flag("-v,--verbose", o.verbose, "One line per session");
    // Returns from main on a bad argument or --help, before the temporary directory exists.
    CLI11_PARSE(app, argc, argv);
    // Must follow the parsing: before it, idleLimitMs still holds its default.
    o.limits.idleLimit = std::chrono::milliseconds(o.idleLimitMs);

    const std::string dir = makeTempDir();
    const SoakImage image = soakImage(o, dir);
    TMemRegion infoBlock;
    infoBlockLocation(16, infoBlock);

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int i = 0; i < o.runs; ++i) {
            // With --seed 1, session i = 5 uses seed 6, so a violation printed for seed 6 can be
            // run alone with --seed 6 --runs 1 and the same image options.
            const FaultPlan plan = drawPlan(o.seed + static_cast<uint32_t>(i), image.dataRecords, infoBlock.first);
            resetRunFlags();
            // Set after the reset, so that the reset cannot undo the plan's choice.
            gFormatMemory = plan.formatMemory;
            // The clock is declared before the session and so destroyed after it; the session's
            // destructor waits for all workers, so none outlives the clock it runs on.
            VirtualClock clock;
            UseClock useClock(clock);
            // Keeps references to image and plan, so both must live as long as the session.
            SoakSession session(image, plan, o.limits);
            const SessionResult r = session.run();
            account(figures, image, plan, r, o.limits.maxRestarts);
            if (o.verbose)
                std::printf("seed %u %-16s %-40s %s, %.2f s\n", plan.seed, faultClassName(plan.kind),
                            plan.detail.c_str(), describe(r.outcome).c_str(), r.seconds);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        // Reached when, for example, the simulator cannot open or a worker hangs even after
        // cancel. The session that threw is not in the figures, and the exit status is 1 however
        // good they look.
        std::printf("soak stopped: %s\n", e.what());
        printFigures(figures, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::filesystem::remove_all(dir);
        return 1;
    }
    printFigures(figures, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::filesystem::remove_all(dir);
    return figures.clean() ? 0 : 1;
}
