/*
 * Pins down which class, platform and print codes the firmware catalogue knows, what it calls them
 * and where each platform's information block lies. acceptedCodes runs a mapping over the whole
 * 16-bit range, and codesInRanges builds the set it is compared with. The naming tests then check
 * fixed names, the question mark for unknown codes and the few classes whose name also depends on
 * the print. A new catalogue row therefore needs changes here in the ranges and, for a class, in
 * the count of 50.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "images/uFWVersions.h"

namespace lumbra {

namespace {

// Both ends of a range belong to it. Gaps are removed after all ranges are in, so a gap wins over
// any range that covers it.
std::set<uint32_t> codesInRanges(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges,
                                 std::initializer_list<uint32_t> gaps = {}) {
    std::set<uint32_t> codes;
    for (const auto& [first, last] : ranges) {
        for (uint32_t code = first; code <= last; ++code) {
            codes.insert(code);
        }
    }
    for (const uint32_t gap : gaps) {
        codes.erase(gap);
    }
    return codes;
}

// Every 16-bit code that the given mapping accepts; also checks that the mapping keeps an
// accepted code unchanged and turns every other one into 0xFFFF.
template <class Mapping> std::set<uint32_t> acceptedCodes(Mapping fromInfo) {
    std::set<uint32_t> known;
    // The counter is wider than the codes on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const uint16_t mapped = fromInfo(static_cast<uint16_t>(code));
        // 0xFFFF is itself part of the sweep but can never be accepted, because it is the marker
        // for unknown.
        if (mapped != cUnknownCode) {
            EXPECT_EQ(mapped, code);
            known.insert(code);
        }
    }
    return known;
}

} // namespace

TEST(Catalogue, KnownCodesAreExactlyTheTableRows) {
    EXPECT_EQ(acceptedCodes(classFromInfo), codesInRanges({{26000, 26000}, {26113, 26159}, {51200, 51202}}, {26125}));
    EXPECT_EQ(acceptedCodes(platformFromInfo), codesInRanges({{0, 22}, {65534, 65534}}));
    EXPECT_EQ(acceptedCodes(printFromInfo), codesInRanges({{0, 45}}, {41, 42}));
    // One code, then 47 less the gap at 26125, then three: 1 + 46 + 3 = 50.
    EXPECT_EQ(acceptedCodes(classFromInfo).size(), 50u);
}

TEST(Catalogue, UnknownCodesAreNamedQuestionMark) {
    // Prints 38 and 39 select the radio variants of some classes; an unknown class must stay a
    // question mark even with them.
    for (const uint16_t print : {uint16_t{0}, uint16_t{38}, uint16_t{39}, cUnknownCode}) {
        EXPECT_EQ(className(26125, print), "?");
        EXPECT_EQ(className(0, print), "?");
        EXPECT_EQ(className(cUnknownCode, print), "?");
    }
    // 23 and 46 are the first codes past the end of their tables, while 41 and 42 are gaps inside
    // one.
    EXPECT_EQ(platformName(23), "?");
    EXPECT_EQ(platformName(cUnknownCode), "?");
    EXPECT_EQ(printName(41), "?");
    EXPECT_EQ(printName(42), "?");
    EXPECT_EQ(printName(46), "?");
}

TEST(Catalogue, FixedNames) {
    struct Case {
        uint16_t code;
        const char* name;
    };
    for (const Case& c : {Case{26000, "Prototype"}, Case{26122, "SD CARD"}, Case{26151, "Lumbra"},
                          Case{26155, "WLAN Production"}, Case{51200, "BL"}, Case{51201, "BL2"}, Case{51202, "BL3"}}) {
        // Passing the unknown print asks for the generic name, without a radio variant.
        EXPECT_EQ(className(c.code, cUnknownCode), c.name) << c.code;
    }
    for (const Case& c : {Case{0, "F1612 A"}, Case{16, "F5328 B"}, Case{20, "F5438 (Lumbra)"}, Case{22, "F5340 SM"},
                          Case{65534, "F1611 C-SP"}}) {
        EXPECT_EQ(platformName(c.code), c.name) << c.code;
    }
    for (const Case& c : {Case{0, "A0"}, Case{18, "A9b"}, Case{38, "A10e WLAN UART"}, Case{40, "A9 (Quenta v3)"},
                          Case{43, "A11 (Lumbra)"}, Case{45, "TGT1a"}}) {
        EXPECT_EQ(printName(c.code), c.name) << c.code;
    }
}

TEST(Catalogue, RadioVariantsCarryTheirPrefix) {
    EXPECT_TRUE(className(26153, cUnknownCode).starts_with("WLAN "));
    EXPECT_TRUE(className(26154, cUnknownCode).starts_with("WLAN "));
    EXPECT_TRUE(className(26156, cUnknownCode).starts_with("BLE2 "));
    EXPECT_TRUE(className(26157, cUnknownCode).starts_with("BLE1 "));
}

TEST(Catalogue, FamilyNamesDependOnThePrint) {
    std::set<std::string> familyNames;
    // For these two classes print 38 gives the WLAN name, 39 the BLE name and every other print
    // tried here the generic one.
    for (const uint16_t family : {uint16_t{26135}, uint16_t{26145}}) {
        const std::string generic = className(family, cUnknownCode);
        const std::string wlan = className(family, 38);
        const std::string ble = className(family, 39);
        familyNames.insert({generic, wlan, ble});
        EXPECT_EQ(className(family, 18), generic) << "other prints give the generic name";
        EXPECT_EQ(className(family, 0), generic);
        // The print changes only the name; the class code itself still maps to itself.
        EXPECT_EQ(classFromInfo(family), family);
    }
    // Two families with three names each. A name shared within a family or between the two would
    // shrink the set.
    EXPECT_EQ(familyNames.size(), 6u);
    EXPECT_FALSE(familyNames.contains("?"));
}

TEST(Catalogue, EveryKnownNameIsDistinct) {
    std::set<std::string> names;
    std::size_t known = 0;
    for (const uint32_t code : acceptedCodes(classFromInfo)) {
        // A class that ignores the print yields the same name three times, and the set keeps one
        // of them. Only the two families add three, so 50 codes give 48 + 6 = 54 names.
        for (const uint16_t print : {uint16_t{38}, uint16_t{39}, cUnknownCode}) {
            names.insert(className(static_cast<uint16_t>(code), print));
        }
        ++known;
    }
    // 48 print-independent names plus three per family.
    EXPECT_EQ(names.size(), known - 2 + 6);
    EXPECT_FALSE(names.contains("?"));
    EXPECT_FALSE(names.contains(""));
}

TEST(Catalogue, InformationBlocks) {
    struct Case {
        uint16_t platform;
        TMemRegion block;
    };
    const TMemRegion absent{};
    // Covers known platforms with and without a block, and codes outside the table such as 23 and
    // 100, which must come out as absent too. Taken with both bounds included, the blocks span 64,
    // 128 or 256 bytes: 0x1000 to 0x103F is 64.
    const std::vector<Case> cases{
        {0, absent},
        {1, {true, 0x1000, 0x107F}},
        {2, {true, 0x1000, 0x103F}},
        {3, absent},
        {8, {true, 0x1900, 0x197F}},
        {9, {true, 0x1000, 0x10FF}},
        {10, {true, 0x1000, 0x103F}},
        {11, {true, 0x1900, 0x197F}},
        {15, {true, 0x1800, 0x187F}},
        {16, {true, 0x1800, 0x187F}},
        {18, absent},
        {19, absent},
        {21, {true, 0x1800, 0x187F}},
        {22, {true, 0x1800, 0x187F}},
        {23, absent},
        {100, absent},
        {65534, {true, 0x1000, 0x107F}},
        {cUnknownCode, absent},
    };
    for (const Case& c : cases) {
        TMemRegion block{true, 0xDEAD, 0xBEEF}; // stale content must be cleared
        infoBlockLocation(c.platform, block);
        EXPECT_EQ(block, c.block) << "platform " << c.platform;
    }
}

} // namespace lumbra
