/*
 * Turns each code and value from the worker into calls on the main window and the run host. WMUser
 * picks the case; the helpers above it build the texts and carry out the cases that take several
 * steps. Texts about the selected image read its header through the shared gImageIndex, so they
 * describe whatever is selected when the notification is handled. Completion and failure end the
 * run, while a communication failure, and the failure cEX_PROGRAMMING after its report, start a
 * worker again through the host.
 */
#include "operator/uNotifyHandler.h"

#include <cstdarg>
#include <cstdio>

#include "base/OutsideText.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "images/uFWVersions.h"
#include "images/uImages.h"
#include "operator/FailureTable.h"

namespace lumbra {

namespace {

// The attribute makes the compiler check the arguments against the format string. vsnprintf never
// writes past the buffer: a text longer than 511 characters is cut off there.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The output bits are tested independently, so one text can go to several places, and a value with
// none of them set shows nothing.
void emit(MainWindowOps& ops, const std::string& text, unsigned outputs) {
    if (outputs & toReport)
        ops.addReport(text);
    if (outputs & toStatus)
        ops.setStatus(text);
    if (outputs & toNotice)
        ops.showNotice(text);
}

// Replaces the first "%s" only, by search and not by printf, so a percent sign in the port name
// cannot act as a format. A text without the placeholder comes back unchanged.
std::string withPort(std::string text, const std::string& port) {
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, shownText(port));
    return text;
}

std::string imageName(const TBl3FileHeader& h) {
    return className(h.kest_class, h.kest_print);
}

// "<prefix> <name> V1.16, <print>, BL3.0"
std::string imageLine(const char* prefix, int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    // The minor version is padded to two digits: 1 and 5 give "V1.05".
    return format("%s %s V%d.%.2d, %s, BL%d.%d", prefix, imageName(h).c_str(), h.kest_verH, h.kest_verL,
                  printName(h.kest_print).c_str(), h.kest_bl, h.kest_bl_ver);
}

void onDone(RunHost& host, int32_t cmd) {
    MainWindowOps& ops = host.ops();
    ops.setProgressPosition(100);
    // Ends the run before the text goes out, so the controls and the title are already back to
    // idle when the notice appears.
    host.endRun();
    const TBl3FileHeader h = getImageHeader(gImageIndex);
    const char* text = isVerifyCommand(cmd) ? "Verify %s V%d.%.2d: the logger's memory equals the image."
                                            : "Update %s V%d.%.2d succesfully completed.";
    emit(ops, format(text, imageName(h).c_str(), h.kest_verH, h.kest_verL), toAll);
}

void onProgress(MainWindowOps& ops, int32_t value) {
    ops.addReport(format("Progress %d%%", value));
    ops.setProgressPosition(value);
    // Reads the position back from the window, so the title shows what the progress bar holds even
    // if that differs from value.
    ops.setApplicationTitle(format("%d%%", ops.progressPosition()));
}

// The order matters: the run is ended first, then the failure is reported, and only then may a new
// worker start, whose own start lines thus follow the failure text.
void onError(RunHost& host, int32_t failure) {
    MainWindowOps& ops = host.ops();
    host.endRun();
    ops.alertSound();
    const Failure& row = reportedFailure(failure);
    emit(ops, withPort(row.text, ops.portText()), row.outputs);
    // RunControl::handle notes the port's last error before it calls WMUser, so the reason read
    // here belongs to the run that just failed.
    if (failure == cEX_PORT_NOT_READY)
        if (const PortError error = host.portError(); error.kind != PortErrorKind::none)
            ops.reportPortReason(error);
    if (failure == cEX_PROGRAMMING)
        host.startRun(tCMD0); // clears gCancel: a cancel of the failed run is dropped
}

// Repeats the command in value without calling endRun first, so the running controls and the
// session guard stay as they are across the pause.
void onCommRetry(RunHost& host, int32_t value) {
    MainWindowOps& ops = host.ops();
    const std::string text = isVerifyCommand(value) ? "Repeat verify because communication error!"
                                                    : "Repeat update because communication error!";
    ops.setStatus(text);
    ops.addReport(text);
    // A cancel requested before the restart must stop the new run at its first attempt.
    const bool cancelRequested = gCancel;
    host.pauseBeforeRestart(cCommRetryWaitMs);
    // Only the low byte selects the command: 0x0102 would start command 2. With the restarts
    // spent, the pause is skipped and startRun ends the run.
    host.startRun(static_cast<TCmd>(value & 0xFF));
    gCancel = cancelRequested;
}

void onVectorTable(MainWindowOps& ops, int32_t value) {
    if (value == 0)
        ops.addReport("Vector table is saved.");
    else if (value == 1)
        ops.addReport("Vector table is programmed.");
}

// "Block 0x0148 at 0x05200 <what>"
std::string blockLine(int32_t address, const char* what) {
    // The block number is the address divided by 64, rounded down: 0x5200 is 20992, which gives
    // 328 or 0x0148, and 0x523F still lies in the same block.
    return format("Block 0x%.4X at 0x%.5X %s", static_cast<unsigned>(address) / 64, static_cast<unsigned>(address),
                  what);
}

// WMUser forwards just the codes listed here, so the default is not reached from there.
void onVerify(MainWindowOps& ops, int32_t code, int32_t value) {
    switch (code) {
    case cNT_VERIFY: emit(ops, imageLine("Verify", gImageIndex), toReport | toStatus); break;
    case cNT_BLOCK_DIFFERS: ops.addReport(blockLine(value, "differs from the image")); break;
    case cNT_BLOCK_UNREADABLE: ops.addReport(blockLine(value, "lies beyond what the bootloader can read")); break;
    case cNT_BLOCKS_READ: ops.addReport(format("Blocks read: %d", value)); break;
    case cNT_BLOCKS_DIFFER: ops.addReport(format("Blocks that differ from the image: %d", value)); break;
    case cNT_BLOCKS_UNREADABLE: ops.addReport(format("Blocks the bootloader cannot read: %d", value)); break;
    case cNT_RESTART_APPLICATION: emit(ops, "Start the application again", toReport | toStatus); break;
    default: break;
    }
}

} // namespace

void WMUser(RunHost& host, int32_t code, int32_t value) {
    MainWindowOps& ops = host.ops();
    switch (code) {
    case cNT_DONE: onDone(host, value); break;
    case cNT_PROGRESS: onProgress(ops, value); break;
    case cNT_ERROR: onError(host, value); break;
    case cNT_PROGRAM_LINE:
        emit(ops, format("Aborted because programming error at line %d !", value), toReport | toStatus);
        break;
    case cNT_CONVERT_LINE: ops.addReport(format("Aborted because conversion error at line  %d !", value)); break;
    case cNT_COMM_RETRY: onCommRetry(host, value); break;
    case cNT_CLASS: ops.addReport(format("Class %d [%s]", value, className(low16(value), 0xFFFF).c_str())); break;
    // The high byte is the major and the low byte the minor version, without padding: 0x0110 gives
    // "1.16" and 0x0105 gives "1.5".
    case cNT_VERSION: ops.addReport(format("Version %d.%d", (value >> 8) & 0xFF, value & 0xFF)); break;
    case cNT_PLATFORM: ops.addReport(format("Platform %d [%s]", value, platformName(low16(value)).c_str())); break;
    case cNT_PRINT: ops.addReport(format("Print %d [%s]", value, printName(low16(value)).c_str())); break;
    case cNT_INFO: ops.addReport(format("Info %d", value)); break;
    case cNT_UPDATE_CLASS:
        ops.addReport(format("Update class %d [%s]", value, className(low16(value), 0xFFFF).c_str()));
        break;
    case cNT_UPDATE: emit(ops, imageLine("Update", gImageIndex), toReport | toStatus); break;
    // Here value is itself the image index; cNT_UPDATE and cNT_VERIFY ignore value and use
    // gImageIndex.
    case cNT_CHECK: ops.addReport(imageLine("Check", value)); break;
    case cNT_FORMAT: emit(ops, "Format..", toReport | toStatus); break;
    case cNT_VECTOR_TABLE: onVectorTable(ops, value); break;
    case cNT_VERIFY:
    case cNT_BLOCK_DIFFERS:
    case cNT_BLOCK_UNREADABLE:
    case cNT_BLOCKS_READ:
    case cNT_BLOCKS_DIFFER:
    case cNT_BLOCKS_UNREADABLE:
    case cNT_RESTART_APPLICATION: onVerify(ops, code, value); break;
    default: break; // unknown codes are ignored
    }
}

std::string failureMessage(int32_t failure, const std::string& port) {
    return withPort(reportedFailure(failure).text, port);
}

// A row without a text counts as unknown, just like a code that has no row.
bool isKnownFailure(int32_t failure) {
    const Failure* row = findFailure(failure);
    return row && row->text;
}

std::string reportLine(const std::tm& time, const std::string& text) {
    // Only the prefix passes through format, so its length limit does not cut the text. 9:05:07
    // gives "09-05-07 -> ".
    return format("%.2d-%.2d-%.2d -> ", time.tm_hour, time.tm_min, time.tm_sec) + text;
}

} // namespace lumbra
