// Helpers of the simulator tests: small image files, record lines, and a simulator served
// in-process with the project's link opened to its pseudo-terminal.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimEngine.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

constexpr uint16_t cVectorBlock = 0x03DF;

std::string commandRecordLine(uint8_t command, uint16_t address = 0);
// A 64-byte data record whose bytes follow from address and salt.
std::string dataRecordLine(uint16_t address, uint8_t salt = 0);

// The lines of a text file, line ends removed.
std::vector<std::string> fileLines(const std::string& path);

// A small generation-3 image: data records, an extended-address record that is never
// programmed, the vector table in the middle, and the end record.
struct TestImage {
    std::vector<std::string> lines; // record lines, end record last
    uint16_t kestClass = 26151;
    uint16_t version = 0x0203;
};
TestImage makeTestImage();
// An image whose one data record has 16 bytes: nothing an update would program.
TestImage makeImageWithoutData();
void writeImageFile(const std::string& path, const TestImage& image);

// A temp dir holding the test image as image.hex.
struct ImageFiles {
    ImageFiles() { writeImageFile(imagePath, image); }
    TempDir dir;
    TestImage image = makeTestImage();
    std::string imagePath = dir.file("image.hex");
};

// The built-in image as an image file of the source tree.
inline const char* builtInImageFile() {
    return LUMBRA_BUILTIN_IMAGE_FILE;
}

// Settings for an in-process simulator expecting image (read from path).
SimSettings simSettings(const std::string& imagePath);

// lumbra-sim's command line applied to settings for tests: "--image", path is added unless
// the path is empty (the built-in image).
SimSettings settingsFromArgs(std::vector<std::string> args, const std::string& imagePath);

// Class and version words of an identify answer (sendCommand: retries, raises).
std::pair<uint16_t, uint16_t> identify(LinkProbe& link);
// One record line exchanged with retries; the answer line.
std::string exchange(LinkProbe& link, const std::string& line, uint8_t answerData);

// What the updater's sequence got back from the logger.
struct UpdateResult {
    std::pair<uint16_t, uint16_t> application, bootloader, updated;
    std::string deviceInfo, infoBlock, eraseAnswer;
    std::vector<std::pair<std::string, std::string>> programmed; // sent line, read-back
};

// The updater's sequence of a successful update: wake, identify, bootloader entry, identify
// until answered, device info and information block (not for the first generation), erase,
// the data records with the vector table held back to the end, start, identify.
UpdateResult runUpdate(LinkProbe& link, uint16_t blClass, uint32_t infoBlock, const std::vector<std::string>& lines);

// A simulator serving on its own thread, the link's clock made virtual (no retry pauses)
// and a link opened to the simulator's port. On a virtual clock the logger takes no time
// (every processing time 0).
class SimRig {
public:
    explicit SimRig(SimSettings settings);
    ~SimRig();

    SimEngine engine;
    VirtualClock clock;
    UseClock useClock{clock};
    LinkProbe link;

    bool reopen();
    std::pair<uint16_t, uint16_t> identify();
    std::string exchange(const std::string& line, uint8_t answerData);
    // Commands recorded by the simulator, optionally only those it answered.
    std::vector<std::string> commands(bool answeredOnly = false) const;
};

// Settings of a simulated logger that expects the built-in image, with lumbra-sim options
// (settingsFromArgs of the simulator tests serves other images).
SimSettings loggerSettings(const std::vector<std::string>& simArgs = {});
// The same logger taking no time, for an updater on a virtual clock (its 4000 ms wait after
// the start record would otherwise meet a logger still booting).
SimSettings instantLoggerSettings(std::vector<std::string> simArgs = {});

// A program memory by block address.
using Memory = std::map<uint16_t, LoggerModel::Block>;
// An instant logger (as above) whose memory holds memory.
SimSettings loggerWith(const Memory& memory, const std::vector<std::string>& simArgs = {});
// The memory a completed update of the built-in image leaves.
Memory builtInImageMemory();

// A simulated logger serving on its own thread for the life of the object.
class SimulatedLogger {
public:
    explicit SimulatedLogger(SimSettings settings);
    ~SimulatedLogger();
    SimulatedLogger(const SimulatedLogger&) = delete;
    SimulatedLogger& operator=(const SimulatedLogger&) = delete;

    const std::string& port() const { return engine_.portPath(); }
    SimState state() const { return engine_.state(); }
    SimEngine& engine() { return engine_; }
    // The requests the logger saw, as named by the simulator.
    std::vector<std::string> commands() const;
    // Whether program memory holds exactly the 64-byte data records of the built-in image.
    bool holdsBuiltInImage() const;

private:
    SimEngine engine_;
};

} // namespace lumbra
