// The session guard on Linux: an inhibitor lock of the login manager (logind) through the
// system bus. The lock lasts as long as its descriptor is open, so release() closes it and a
// process that ends in any way gives it back.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "operator/SessionGuard.h"
#include "operator/uRunControl.h"

namespace lumbra {

namespace {

constexpr const char* cLockEverything = "sleep:shutdown:idle:handle-lid-switch";
// Taking over the lid switch needs a right that a session away from the seat may lack.
constexpr const char* cLockWithoutLid = "sleep:shutdown:idle";
// A hung bus must not hold up the start of a run for longer than this.
constexpr std::chrono::milliseconds cBusTimeout{3000};

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The outcome of one call: the reply (a method return or an error), or why none came.
struct Answer {
    Message reply;
    std::string failure;
};

int keepReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<Answer*>(userdata)->reply.reset(sd_bus_message_ref(reply));
    return 0;
}

std::string errorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// Drives the connection (its authentication, its Hello and the call) until the reply
// arrives or the time is up, since the blocking call waits for the connection unbounded.
void awaitReply(sd_bus* bus, Answer& answer) {
    const auto deadline = std::chrono::steady_clock::now() + cBusTimeout;
    while (!answer.reply) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            answer.failure = "the system bus ended the connection: " + errorText(processed);
            return;
        }
        if (processed > 0)
            continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) {
            answer.failure = "the system bus did not answer in time";
            return;
        }
        sd_bus_wait(bus, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
}

Answer callInhibit(sd_bus* bus, const char* what, const std::string& reason) {
    Answer answer;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
    const Message call(raw);
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "ssss", what, cAppTitle, reason.c_str(), "block");
    sd_bus_slot* slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(bus, &slot, call.get(), keepReply, &answer,
                              std::chrono::duration_cast<std::chrono::microseconds>(cBusTimeout).count());
    const Slot pending(slot);
    if (r < 0) {
        answer.failure = "the call to the login manager failed: " + errorText(r);
        return answer;
    }
    awaitReply(bus, answer);
    return answer;
}

bool refusedForRights(const sd_bus_error* error) {
    const int code = sd_bus_error_get_errno(error);
    return code == EACCES || code == EPERM;
}

std::string whyRefused(const sd_bus_error* error) {
    if (sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return std::string("no login manager: ") + error->message;
    if (sd_bus_error_has_names(error, SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT))
        return "the login manager did not answer in time";
    return std::string("the login manager refused: ") + (error->message ? error->message : error->name);
}

class LogindSessionGuard final : public SessionGuard {
public:
    ~LogindSessionGuard() override { release(); }

    std::string hold(const std::string& reason) override {
        release();
        sd_bus* raw = nullptr;
        const int opened = sd_bus_open_system(&raw);
        const Bus bus(raw);
        if (opened < 0)
            return "no system bus: " + errorText(opened);
        Answer answer = callInhibit(bus.get(), cLockEverything, reason);
        if (answer.reply && refusedForRights(sd_bus_message_get_error(answer.reply.get())))
            answer = callInhibit(bus.get(), cLockWithoutLid, reason);
        return keepLock(answer);
    }

    void release() override {
        if (lock_ >= 0)
            close(lock_);
        lock_ = -1;
    }

private:
    // Keeps a copy of the lock's descriptor that no started program inherits; the reply's
    // own copy goes with the reply.
    std::string keepLock(const Answer& answer) {
        if (!answer.reply)
            return answer.failure;
        if (const sd_bus_error* error = sd_bus_message_get_error(answer.reply.get()))
            return whyRefused(error);
        int fd = -1;
        const int r = sd_bus_message_read(answer.reply.get(), "h", &fd);
        if (r < 0)
            return "the login manager's answer holds no lock: " + errorText(r);
        lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock_ < 0)
            return "the lock's descriptor could not be kept: " + errorText(-errno);
        return "";
    }

    int lock_ = -1;
};

} // namespace

std::unique_ptr<SessionGuard> defaultSessionGuard(SessionEnding) {
    // A forced shutdown ends the program with SIGTERM, which cancels the run as Ctrl+C does.
    return std::make_unique<LogindSessionGuard>();
}

std::unique_ptr<SessionGuard> windowSessionGuard(std::uintptr_t) {
    return std::make_unique<LogindSessionGuard>();
}

} // namespace lumbra
