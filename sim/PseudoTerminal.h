// The pseudo-terminal the simulator serves: the master side is the logger's end of the
// line, the slave side (portPath) the serial port a tool opens.
#pragma once
#include <string>

namespace lumbra {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a raw pseudo-terminal. The simulator keeps one slave descriptor open for the
    // pseudo-terminal's whole life, so the master never sees a hang-up when a tool closes
    // the port and simply serves the next open.
    bool open(std::string& error);
    // Closes both sides: a tool holding the port sees the line hang up.
    void close();
    bool isOpen() const { return master_ >= 0; }

    int master() const { return master_; }
    // Becomes readable when some process closes the port.
    int openCloseEvents() const { return watch_; }
    const std::string& portPath() const { return portPath_; }

    // Drains the close events; true when the port was closed at least once.
    bool takeCloseEvents();
    // Lifts the exclusive use a tool may have left behind when it ended without undoing it.
    void releaseExclusiveUse();

private:
    int master_ = -1;
    int heldSlave_ = -1;
    int watch_ = -1;
    std::string portPath_;
};

} // namespace lumbra
