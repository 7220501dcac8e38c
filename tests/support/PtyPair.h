// PtyPair: a pseudo-terminal for end-to-end tests through the kernel. Both ends are raw and
// close-on-exec. A serial port opens slavePath(); the test plays the far end on master().
// The pair keeps its own slave descriptor open (so the master does not see a hang-up
// between tests) until closeSlave(). Throws std::runtime_error when no pty can be had.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumbra {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }

    void closeMaster();
    void closeSlave();
    // Writes every byte to the master end; throws when that fails.
    void writeMaster(const std::vector<uint8_t>& bytes);
    // Reads from the master end until n bytes came or the timeout passed.
    std::vector<uint8_t> readMaster(size_t n, std::chrono::milliseconds timeout);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace lumbra
