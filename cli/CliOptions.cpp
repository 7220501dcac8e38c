#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include "engine/uRunFlags.h"

std::vector<std::string> CliOptions::internalOptionsGiven() const {
    std::vector<std::string> given;
    if (fileGiven)
        given.emplace_back("--file");
    if (infoOnly)
        given.emplace_back("--info-only");
    if (noCheckClass)
        given.emplace_back("--no-check-class");
    if (noCheckPlatform)
        given.emplace_back("--no-check-platform");
    if (noCheckFirmware)
        given.emplace_back("--no-check-firmware");
    return given;
}

std::optional<int> parseCliOptions(int argc, const char* const* argv, CliOptions& options) {
    CLI::App app{"Replaces the firmware of a Lumbra data logger through a serial port.", "lumbra-update-cli"};
    app.add_option("--port", options.port, "Serial port of the logger (ttyUSB0 or a path)")->required();
    app.add_flag("--format-memory", options.formatMemory, "Format the measurement memory after the update");
    app.add_flag("-y,--yes", options.yes, "Answer the confirmation with yes (needed without a terminal)");
    app.add_flag("--json", options.json, "Write JSON objects to stdout instead of report lines");
    app.add_option("--max-restarts", options.maxRestarts,
                   "Automatic restarts after communication or programming errors before giving up")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    auto* internal = app.add_option_group("Internal service mode");
    auto* file = internal->add_option("--file", options.file, "Update from this image file");
    internal->add_flag("--info-only", options.infoOnly, "Stop once the logger's info is read");
    internal->add_flag("--no-check-class", options.noCheckClass, "Do not match the logger's update class");
    internal->add_flag("--no-check-platform", options.noCheckPlatform, "Do not match the logger's platform");
    internal->add_flag("--no-check-firmware", options.noCheckFirmware, "Do not check the running firmware");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : cExitUsage;
    }
    options.fileGiven = file->count() > 0;
    return std::nullopt;
}

void applyCliRunFlags(const CliOptions& options, bool internalMode) {
    gFormatMemory = options.formatMemory;
    gFileMode = internalMode ? (options.fileGiven ? cFileModeFiles : cFileModeInternal) : cFileModeNormal;
    gCheckClass = !options.noCheckClass;
    gCheckPlatform = !options.noCheckPlatform;
    gCheckFirmware = !options.noCheckFirmware;
}
