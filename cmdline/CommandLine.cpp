/*
 * Writes usage errors, asks for the yes/no confirmation and builds the name of a worker's cancel
 * event from its process id alone.
 */
#include "cmdline/CommandLine.h"

#include <algorithm>
#include <cctype>

namespace lumbra {

namespace {

bool isYes(std::string answer) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

} // namespace

int usageError(std::ostream& err, const std::string& program, const std::string& message) {
    err << program << ": " << message << '\n' << std::flush;
    return cExitUsage;
}

bool confirmedOnTerminal(std::istream& in, std::ostream& err, const Question& question, const std::string& scope) {
    err << "Confirm" << scope << ": " << question.line1 << '\n' << question.line2 << " [y/N] " << std::flush;
    std::string answer;
    // End of input counts as no; the line break ends the prompt's line.
    if (!std::getline(in, answer)) {
        err << '\n';
        return false;
    }
    return isYes(answer);
}

std::string workerCancelEventName(unsigned long processId) {
    return "Local\\" + std::string(cCliProgram) + "-cancel-" + std::to_string(processId);
}

} // namespace lumbra
