// What Windows tells about a port name without opening it: whether a device of that name
// exists (QueryDosDeviceW) and who runs this program. Which program holds a port is not
// visible without opening it.
#include <string>

#include "cli/PortFacts.h"
#include "platform/Win32Names.h"

namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const wchar_t* text) {
    std::string result;
    for (; *text != L'\0'; ++text)
        result += *text < 0x80 ? static_cast<char>(*text) : '?';
    return result;
}

std::string currentUser() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? narrow(name) : std::string();
}

} // namespace

PortFacts inspectPort(const std::string& portName, const std::string& /*procDir*/) {
    PortFacts facts;
    facts.devicePath = "\\\\.\\" + portName;
    wchar_t target[1024] = {};
    facts.exists = !portName.empty() && QueryDosDeviceW(wide(portName).c_str(), target, 1024) != 0;
    facts.mayOpen = facts.exists;
    facts.userName = currentUser();
    facts.holdersHidden = true;
    return facts;
}
