/*
 * Turns the program's arguments into simulator settings in two steps. Parsing binds each option to
 * a field of the caller's SimCommandLine or to a local variable, lets CLI11 fill them in, and then
 * settles what cannot be stored directly: the power cut text, the processing times under --instant
 * and the two readback options. Completing the settings comes second, because it needs the parsed
 * image path, platform and state path to load the image, find the information block and read back
 * stored program memory.
 */
#include "sim/SimCommandLine.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <map>

#include "images/uFWVersions.h"
#include "sim/ImageFile.h"

namespace lumbra {

namespace {

constexpr const char* cDescription =
    "Simulates a Lumbra data logger (its application and its bootloader) on a pseudo-terminal.\n"
    "The first line printed is the port to give the updater, e.g. /dev/pts/5. The simulator\n"
    "serves until it is interrupted (Ctrl-C); the updater may open and close the port any\n"
    "number of times. Numbers may be written in hex with 0x (0xC802). Exchanges are the\n"
    "requests the logger answers, counted from 1 since the start.";

// The options hold references to fields of c, so c must outlive the parse. capture_default_str
// takes the text for the help from the field's value at this moment, so the initial values in
// LoggerConfig are the defaults and need no second copy here.
void addLoggerOptions(CLI::App& app, SimCommandLine& c) {
    LoggerConfig& l = c.settings.logger;
    app.add_option("--app-class", l.appClass, "Class the application reports")->capture_default_str()->group("Logger");
    app.add_option("--app-version", l.appVersion, "Version word the application reports (0x0110 = 1.16)")
        ->capture_default_str()
        ->group("Logger");
    app.add_flag("--start-in-bootloader", l.startInBootloader, "Start with the bootloader running")->group("Logger");
    app.add_flag("--answer-first-identify", l.answerFirstIdentify,
                 "Answer the first identify after the bootloader entry (by default it goes unanswered)")
        ->group("Logger");
    // The check compares numbers, not text, so 0xC802 and 51202 are both accepted.
    app.add_option("--bl-class", l.blClass, "Bootloader class: 0xC800, 0xC801 or 0xC802")
        ->capture_default_str()
        ->check(CLI::IsMember({0xC800, 0xC801, 0xC802}))
        ->group("Logger");
    app.add_option("--bl-version", l.blVersion, "Version word the bootloader reports")
        ->capture_default_str()
        ->group("Logger");
    app.add_option("--platform", l.platform, "Platform word of the device info")
        ->capture_default_str()
        ->group("Logger");
    app.add_option("--print", l.print, "Print word of the device info")->capture_default_str()->group("Logger");
    app.add_option("--info", l.info, "Info word of the device info")->capture_default_str()->group("Logger");
    app.add_option("--info-class", l.infoClass, "Class stored in the information block")
        ->capture_default_str()
        ->group("Logger");
    app.add_option("--busy-polls", l.busyPolls, "Status polls a format block reports busy before done")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber)
        ->group("Logger");
    app.add_option("--image", c.imagePath,
                   "Image file the bootloader must hold before it starts the new application "
                   "(every 64-byte data record, the vector table programmed last); default: the "
                   "updater's built-in image")
        ->group("Logger");
    // The target is an optional, so completeSimSettings can tell a class that was not given from a
    // given 0.
    app.add_option("--image-class", c.imageClass,
                   "Class the new application reports (default: the class of the image header)")
        ->group("Logger");
}

// The two readback options go to the caller's variables instead of the settings, because both end
// up in the same field, readbackDiffAt; parseSimCommandLine joins them after the parse.
void addFaultOptions(CLI::App& app, SimCommandLine& c, int& readbackOnce, int& readbackAlways) {
    FaultConfig& f = c.settings.faults;
    LoggerConfig& l = c.settings.logger;
    // Registers an option that takes a list of exchange numbers: "--drop 3,7" stores 3 and 7 in
    // dropAt. Exchanges count from 1, so zero and negative numbers are refused.
    const auto list = [&](const char* name, std::vector<int>& at, const char* what) {
        app.add_option(name, at, what)->delimiter(',')->check(CLI::PositiveNumber)->group("Faults");
    };
    list("--drop", f.dropAt, "Send no answer to these exchanges (N or N,M,...)");
    app.add_option("--drop-prob", f.dropProbability, "Drop each answer with this probability")
        ->check(CLI::Range(0.0, 1.0))
        ->group("Faults");
    list("--corrupt-char", f.corruptCharAt, "Change one character (byte) of these answers, CRC left as it was");
    list("--corrupt-crc", f.corruptCrcAt, "Break the CRC or checksum of these answers");
    list("--short", f.shortAt, "Leave the last character off these answers");
    list("--error-flag", f.errorFlagAt, "Set the error flag (0x20) in these frame answers");
    app.add_option("--readback-diff", readbackOnce,
                   "Read back the K-th data record after an erase with a wrong byte, the first time only")
        ->check(CLI::PositiveNumber)
        ->group("Faults");
    // excludes looks the other option up by name, so --readback-diff must already be registered
    // when this runs.
    app.add_option("--readback-diff-always", readbackAlways,
                   "Read back the K-th data record after every erase with a wrong byte")
        ->check(CLI::PositiveNumber)
        ->excludes("--readback-diff")
        ->group("Faults");
    app.add_flag("--stay-in-app", l.stayInApplication, "Ignore the bootloader entry command")->group("Faults");
    app.add_option("--hangup-after", f.hangupAfter,
                   "Close the pseudo-terminal after the N-th exchange (at the next request, or 1 s later)")
        ->check(CLI::PositiveNumber)
        ->group("Faults");
    app.add_option("--hangup-mid", f.hangupMidAt, "Close the pseudo-terminal in the middle of the N-th answer")
        ->check(CLI::PositiveNumber)
        ->group("Faults");
    app.add_option("--alter-block", l.alteredBlock,
                   "Change one byte of this program memory block (a record address field, 0x0150) at the "
                   "start; the application still starts with it. For trying the updater's verify, e.g. with "
                   "--state after an update")
        ->group("Faults");
    // The range keeps out -1, which stands for no stuck block and stays in place when the option
    // is absent.
    app.add_option("--format-stuck", l.stuckFormatBlock, "This format block never reports done")
        ->check(CLI::Range(0, 1023))
        ->group("Faults");
    app.add_option("--seed", f.seed, "Seed of the random choices (--drop-prob, --corrupt-char)")
        ->capture_default_str()
        ->group("Faults");
}

// Processing times of a plausible real logger, each inside the updater's read time-out once
// the 9600-baud line time is added: a 64-byte record leaves 49 ms, the erase answer 186 ms.
constexpr ProcessingTimes cRealLogger = {
    .eraseMs = 100,          // erasing the application area before the answer
    .programMs = 6,          // one 64-byte record into flash
    .readbackMs = 1,         // reading a block back into the answer
    .bootMs = 1000,          // the updater waits 4000 ms after the start record
    .bootloaderEntryMs = 50, // the updater retries the identify 100 ms apart, five times
    .formatBlockMs = 10,     // one measurement-memory block; status polls come 100 ms apart
    .jitterMs = 2,
};

// The processing options; --instant sets every one not given to 0.
std::vector<std::pair<const CLI::Option*, int*>> addProcessingOptions(CLI::App& app, SimCommandLine& c, bool& instant) {
    ProcessingTimes& p = c.settings.logger.processing;
    // ProcessingTimes starts with all zeros, so the real logger's times are put in here. This must
    // come before the options are registered, or the help would show 0 as every default.
    p = cRealLogger;
    // Registers one time of 0 to 60000 ms, at most a minute, and returns the option so that the
    // caller can later ask whether it was given.
    const auto ms = [&](const char* name, int& value, const char* what) {
        return app.add_option(name, value, what)
            ->capture_default_str()
            ->check(CLI::Range(0, 60000))
            ->group("Processing (milliseconds)");
    };
    // The flag is only recorded here. The zeros are set after the parse, so it does not matter
    // whether --instant stands before or after the times on the command line.
    app.add_flag("--instant", instant, "A logger that takes no time: every processing time not given is 0")
        ->group("Processing (milliseconds)");
    // Each entry pairs an option with the field it fills. The pointers lead into app and c, so the
    // list may be used only while both exist. A new processing time must be added here too, or
    // --instant would leave it at its default.
    return {
        {ms("--erase-ms", p.eraseMs, "Erasing before the erase answer goes out"), &p.eraseMs},
        {ms("--program-ms", p.programMs, "Programming one data record"), &p.programMs},
        {ms("--readback-ms", p.readbackMs, "Reading a block back (data record answers, memory reads)"), &p.readbackMs},
        {ms("--boot-ms", p.bootMs, "From the start record until the application answers"), &p.bootMs},
        {ms("--bootloader-entry-ms", p.bootloaderEntryMs, "From the bootloader entry until the bootloader answers"),
         &p.bootloaderEntryMs},
        {ms("--format-block-ms", p.formatBlockMs, "A format block reports busy this long"), &p.formatBlockMs},
        {ms("--jitter-ms", p.jitterMs, "Up to this much more on every answer that takes time"), &p.jitterMs},
    };
}

// The power cut is taken as plain text, because it may be a number or a phase name; parsePowerCut
// sorts that out after the parse.
void addHardwareOptions(CLI::App& app, SimCommandLine& c, std::string& powerCut) {
    SimSettings& s = c.settings;
    const std::map<std::string, WakeAnswer> wakeAnswers = {
        {"none", WakeAnswer::none}, {"garbage", WakeAnswer::garbage}, {"echo", WakeAnswer::echo}};
    // The transformer turns the word into its enum value, so "echo" becomes WakeAnswer::echo, and
    // refuses unknown words. default_str sets only the text in the help; the real default is the
    // initial value in LoggerConfig, so a change to one needs the same change to the other.
    app.add_option("--wake-answer", s.logger.wakeAnswer, "What the logger sends back to a wake frame")
        ->transform(CLI::CheckedTransformer(wakeAnswers))
        ->default_str("none")
        ->group("Hardware");
    app.add_option("--state", s.statePath,
                   "Keep program memory in this file: read at the start (the logger then powers up from "
                   "it), replaced after every change")
        ->group("Hardware");
    app.add_option("--converter-latency-ms", s.converterLatencyMs,
                   "Model the logger's USB converter (an FTDI chip) with this latency timer: an answer waits "
                   "in it until 62 bytes wait or the timer, running from its last packet to the host, runs out "
                   "(16 is the drivers' default, 1 Linux's low-latency flag); the host's bytes reach the logger "
                   "with the next 1 ms USB frame. 0: no converter, every byte passes at once")
        ->capture_default_str()
        ->check(CLI::Range(0, 255))
        ->group("Hardware");
    // Builds "enter, erase, first-record, ..." from the same array parsePowerCut compares with, so
    // the help and the accepted words stay in step when a phase is added.
    std::string phases;
    for (const char* phase : cPowerCutPhases)
        phases += std::string(phases.empty() ? "" : ", ") + phase;
    app.add_option("--power-cut-at", powerCut,
                   "Cut the power at the N-th request (frames and record lines, wake frames not counted) or at "
                   "the first request of a phase (" +
                       phases +
                       "): an erase stops half way, a data record is programmed half, the line goes dead and "
                       "the simulator exits with status 4")
        ->group("Hardware");
}

// Empty text means the option was not given: cut keeps its initial values, which mean no power
// cut. Otherwise the text is tried as a phase name and then as a number, so exactly one of phase
// and request is set on success.
bool parsePowerCut(const std::string& text, PowerCut& cut, std::string& error) {
    if (text.empty())
        return true;
    for (const char* phase : cPowerCutPhases) {
        if (text == phase) {
            cut.phase = text;
            return true;
        }
    }
    // stoi throws when the text does not begin with a number or the number does not fit an int.
    // The handler is empty so that these cases reach the same message as a number refused below.
    try {
        size_t used = 0;
        const int n = std::stoi(text, &used);
        // stoi stops at the first character it cannot use. "12" gives 12 with used 2 and passes;
        // "12x" also gives 12 with used 2, but the text has 3 characters, so it is refused.
        // Requests count from 1, so 0 is refused as well.
        if (used == text.size() && n > 0) {
            cut.request = n;
            return true;
        }
    } catch (const std::exception&) {
    }
    error = "--power-cut-at: " + text + " is neither a request number (1 or more) nor a phase";
    return false;
}

} // namespace

int parseSimCommandLine(int argc, const char* const* argv, SimCommandLine& commandLine, std::ostream& out,
                        std::ostream& err) {
    CLI::App app(cDescription, "lumbra-sim");
    app.set_version_flag("--version", LUMBRA_VERSION);
    app.footer("Example: lumbra-sim --link /tmp/ttyLUMBRA, then point the updater at /tmp/ttyLUMBRA.\n"
               "Exit status: 0 stopped or update done, 1 pseudo-terminal or state file failure, 2 bad setup,\n"
               "3 line hung up as asked, 4 power cut as asked, 5 bricked (an application started from an\n"
               "incomplete image).");
    SimSettings& s = commandLine.settings;
    app.add_option("--link", commandLine.linkPath, "Also make a symbolic link to the port here (removed at exit)");
    app.add_flag("--exit-after-update", s.exitAfterUpdate,
                 "Exit once an update has completed (the new application answered an identify) and the "
                 "updater closed the port");
    app.add_flag("--pace", s.pace, "Delay every answer by the time request and answer take at 9600 baud");
    app.add_option("--trace", s.tracePath, "Write every request and answer to this file, one JSON object a line");
    addLoggerOptions(app, commandLine);
    // 0 means not given, which is unambiguous because both options accept only positive numbers.
    int readbackOnce = 0;
    int readbackAlways = 0;
    addFaultOptions(app, commandLine, readbackOnce, readbackAlways);
    bool instant = false;
    const auto processingOptions = addProcessingOptions(app, commandLine, instant);
    std::string powerCut;
    addHardwareOptions(app, commandLine, powerCut);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version through the same exception family as real errors.
        // exit tells them apart: help and version text goes to out with code 0, an error message
        // to err with a non-zero code.
        return app.exit(e, out, err);
    }
    std::string error;
    if (!parsePowerCut(powerCut, s.powerCut, error)) {
        err << error << "\nRun with --help for more information.\n";
        return 2;
    }
    // count is the number of times the option was given, so a time typed by the user is kept even
    // if it equals the default. With "--instant --boot-ms 500", bootMs stays 500 while eraseMs
    // goes from 100 to 0.
    for (const auto& [option, value] : processingOptions) {
        if (instant && option->count() == 0)
            *value = 0;
    }
    // The options exclude each other, so at most one number is positive. "--readback-diff-always
    // 3" gives readbackDiffAt 3 with the always flag set, "--readback-diff 3" the same number
    // without it, and neither option gives 0, which means never.
    s.logger.readbackDiffAt = readbackAlways > 0 ? readbackAlways : readbackOnce;
    s.logger.readbackDiffAlways = readbackAlways > 0;
    return -1;
}

// Call this only after parseSimCommandLine has returned -1. It stops at the first step that fails,
// and settings filled in before that keep their new values.
bool completeSimSettings(SimCommandLine& commandLine, std::string& error) {
    SimSettings& s = commandLine.settings;
    const bool loaded = commandLine.imagePath.empty() ? loadBuiltInImage(s.image, error)
                                                      : loadExpectedImage(commandLine.imagePath, s.image, error);
    if (!loaded)
        return false;
    // This follows the load so that a class given on the command line has the last word over the
    // one from the image.
    if (commandLine.imageClass)
        s.image.kestClass = *commandLine.imageClass;
    TMemRegion block;
    infoBlockLocation(s.logger.platform, block);
    // Replaces the initial 0x1800 of LoggerConfig, so the address goes with the platform chosen by
    // --platform.
    s.logger.infoBlockAddress = block.first; // 0 for platforms without one, as the updater reads it
    std::error_code ignored;
    // A missing file is no error: on a first run there is nothing to read yet, and storedMemory
    // stays empty. The error_code form of exists does not throw; if the path cannot be examined it
    // returns false, which counts as missing here.
    if (!s.statePath.empty() && std::filesystem::exists(s.statePath, ignored)) {
        // Loading into a local object means storedMemory is set only from a file that was read to
        // its end. An empty optional means that no memory was stored, which differs from a stored
        // memory with every block erased.
        ProgramMemory stored;
        if (!stored.load(s.statePath, error))
            return false;
        s.storedMemory = stored;
    }
    return true;
}

} // namespace lumbra
