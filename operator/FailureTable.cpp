/*
 * Looks failure codes up in the cFailures table, with the fatal row and status as fallback.
 */
#include "operator/FailureTable.h"

namespace lumbra {

const Failure* findFailure(int32_t code) {
    for (const Failure& row : cFailures)
        if (row.code == code)
            return &row;
    return nullptr;
}

const Failure& reportedFailure(int32_t code) {
    const Failure* row = findFailure(code);
    // cEX_NO_ANSWER has a row without text: it is reported as fatal, yet exits with 30.
    return row && row->text ? *row : cFatalFailure;
}

bool isCancelFailure(int32_t code) {
    return code == cEX_CANCELLED || code == cEX_CANCELLED_STARTED;
}

int failureExitStatus(int32_t code) {
    const Failure* row = findFailure(code);
    return row ? row->exitStatus : cExitFatal;
}

} // namespace lumbra
