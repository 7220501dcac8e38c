/*
 * Keeps a sparse map of 64-byte blocks, in which an address without an entry reads as all 0xFF,
 * and converts that map to and from a text state file. Programming reads the current block, ANDs
 * the new bytes into it and hands the result to store, which keeps fully erased blocks out of the
 * map. Saving writes a header, one hex line per block in address order and a closing "end" line.
 * Loading fills a separate map and replaces the memory only when it reaches that closing line.
 */
#include "sim/ProgramMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumbra {

namespace {

constexpr const char* cStateHeader = "lumbra-sim program memory 1";

bool erased(const ProgramMemory::Block& block) {
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; });
}

// Address 0x0150 with a first byte of 0x3F gives "0150 3F...". Four address digits, a space and
// 128 data digits make 133 characters before the newline, the exact length parseBlockLine asks
// for.
std::string blockLine(uint16_t address, const ProgramMemory::Block& block) {
    static const char digits[] = "0123456789ABCDEF";
    char head[8];
    std::snprintf(head, sizeof head, "%04X ", address);
    std::string line = head;
    for (uint8_t b : block) {
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    return line + "\n";
}

// Only upper-case digits count, as blockLine writes them; -1 marks any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseBlockLine(const std::string& line, uint16_t& address, ProgramMemory::Block& block) {
    // Checking the length first keeps every index used below inside the line.
    if (line.size() != 5 + 2 * block.size() || line[4] != ' ')
        return false;
    unsigned value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int d = hexDigit(line[i]);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    address = static_cast<uint16_t>(value);
    for (size_t i = 0; i < block.size(); ++i) {
        const int hi = hexDigit(line[5 + 2 * i]);
        const int lo = hexDigit(line[6 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        block[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// write may take only part of the text, so the loop goes on from done, and a call interrupted by a
// signal is repeated. On failure errno is left for save to report.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

// The limit counts only blocks that are in the map, so an already erased firstBlock uses none of
// it. With blocks 0x0000, 0x0040 and 0x0080, firstBlock 0x0080 and limit 2, 0x0080 goes first,
// then 0x0000, and 0x0040 stays.
void ProgramMemory::erase(uint16_t firstBlock, size_t limit) {
    if (limit == 0)
        return;
    if (blocks_.erase(firstBlock) > 0)
        --limit;
    while (limit > 0 && !blocks_.empty()) {
        blocks_.erase(blocks_.begin());
        --limit;
    }
}

void ProgramMemory::program(uint16_t address, const uint8_t* data, size_t count) {
    Block block = read(address);
    // A byte holding 0xF0 programmed with 0x3C becomes 0x30. Bytes from count onwards keep their
    // value.
    for (size_t i = 0; i < std::min(count, block.size()); ++i)
        block[i] &= data[i];
    store(address, block);
}

void ProgramMemory::store(uint16_t address, const Block& block) {
    if (erased(block))
        blocks_.erase(address);
    else
        blocks_[address] = block;
}

ProgramMemory::Block ProgramMemory::read(uint16_t address) const {
    const auto it = blocks_.find(address);
    if (it != blocks_.end())
        return it->second;
    Block block;
    block.fill(0xFF);
    return block;
}

bool ProgramMemory::save(const std::string& path, std::string& error) const {
    std::string text = std::string(cStateHeader) + "\n";
    for (const auto& [address, block] : blocks_)
        text += blockLine(address, block);
    text += "end\n";
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write the state file " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, text);
    // close may change errno, so the error of a failed write is kept before it.
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        error = "cannot write the state file " + temporary + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace the state file " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ProgramMemory::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the state file " + path;
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line != cStateHeader) {
        error = path + " is no simulator state file";
        return false;
    }
    // Filled apart from blocks_, so a damaged file leaves the present memory untouched. If an
    // address occurs twice, the later line wins.
    std::map<uint16_t, Block> blocks;
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line == "end") {
            blocks_ = std::move(blocks);
            return true;
        }
        uint16_t address = 0;
        Block block{};
        if (!parseBlockLine(line, address, block)) {
            error = path + " line " + std::to_string(lineNumber) + " is no memory block";
            return false;
        }
        blocks[address] = block;
    }
    error = path + " is cut short (no end line)";
    return false;
}

} // namespace lumbra
