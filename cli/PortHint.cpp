/*
 * Turns a port error and the facts about its device into advice for the operator. portHint picks
 * the advice by the error's kind, and the facts fill in group, user, holder or file kind.
 * portFailureLine and portErrorFields both take their hint from it, so the text line and the
 * summary give the same advice.
 */
#include "cli/PortHint.h"

#include "base/OutsideText.h"
#include "cmdline/CommandLine.h"
#include "cmdline/PlatformWords.h"

namespace lumbra {

namespace {

const std::string cListHint = std::string("\"") + cCliProgram + " list\" shows the serial ports present";

std::string accessHint(const PortFacts& facts) {
    // With no known group, or with root as the group, the advice to join the group is not given.
    if (facts.ownerGroup.empty() || facts.ownerGroup == "root")
        return "Only root may open it; ask an administrator for access.";
    // An unknown user name becomes "$USER", which the operator's shell replaces when the command
    // is run.
    const std::string user = facts.userName.empty() ? "$USER" : facts.userName;
    return "Its group is " + facts.ownerGroup + ": join it with \"sudo usermod -aG " + facts.ownerGroup + " " + user +
           "\", then log out and in again.";
}

std::string busyHint(const PortFacts& facts) {
    // An empty list doesn't contradict the busy error: the holder may be hidden from this user.
    if (facts.holders.empty())
        return "It is in use by another program; end that program and try again.";
    // Several programs may hold the port; the hint names the first one found, the same one
    // portErrorFields reports.
    const PortHolder& holder = facts.holders.front();
    const std::string who = holder.program + " (pid " + std::to_string(holder.pid) + ")";
    if (holder.program == "ModemManager")
        return "It is in use by " + who +
               ", which probes new serial devices: wait until it lets go, or stop it with \"sudo systemctl stop "
               "ModemManager\".";
    return "It is in use by " + who + "; end that program and try again.";
}

std::string notSerialHint(const PortFacts& facts) {
    // An empty kind means the file looked like a serial device, yet the port reported otherwise,
    // so a general wording takes its place.
    const std::string kind = facts.fileKind.empty() ? platformWords().otherDevice : facts.fileKind;
    return "\"" + facts.devicePath + "\" is " + kind + ", not a serial device; name a serial port such as " +
           platformWords().portExample + " (" + cListHint + ").";
}

} // namespace

std::string portHint(const PortError& error, const PortFacts& facts) {
    switch (error.kind) {
    case PortErrorKind::notFound: return std::string("Is the logger plugged in? ") + cListHint + ".";
    case PortErrorKind::accessDenied: return accessHint(facts);
    case PortErrorKind::busy: return busyHint(facts);
    case PortErrorKind::notSerial: return notSerialHint(facts);
    case PortErrorKind::io: return "The device reported an error: check the converter and its cable, then try again.";
    // These kinds leave the switch for the general advice below. Without a default label,
    // compilers can warn when a new kind is not handled here.
    case PortErrorKind::none:
    case PortErrorKind::other: break;
    }
    return std::string("Check the port name and the converter (") + cListHint + ").";
}

// The port's name, its device path and its holder's program name came from outside: the line
// is shown escaped.
std::string portFailureLine(const std::string& port, const PortError& error, const PortFacts& facts) {
    return shownText(std::string(cCliProgram) + ": " + port + ": " + portErrorReason(error) + ". " +
                     portHint(error, facts));
}

PortErrorFields portErrorFields(const PortError& error, const PortFacts& facts) {
    PortErrorFields fields{.kind = portErrorKindName(error.kind),
                           .call = error.call,
                           .code = error.code,
                           .osText = error.osText,
                           .reason = portErrorReason(error),
                           .hint = portHint(error, facts),
                           .devicePath = facts.devicePath,
                           .group = textOrNone(facts.ownerGroup)};
    // The holder stays unset when none was found, so a reader can tell that from a holder with pid
    // 0.
    if (!facts.holders.empty())
        fields.holder = PortHolderFields{.pid = facts.holders.front().pid, .program = facts.holders.front().program};
    return fields;
}

} // namespace lumbra
