// What Windows tells about a port name without opening it: whether a device of that name
// exists (portPresent, operator/uPortList.h) and who runs this program. Which program holds a
// port is not visible without opening it. The port is named as the operator writes it (COM3).
#include <string>

#include "cli/PortFacts.h"
#include "link/WideText.h"
#include "operator/uPortList.h"
#include "platform/Win32Names.h"

namespace lumbra {

namespace {

std::string currentUser() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? narrow(name) : std::string();
}

} // namespace

PortFacts inspectPort(const std::string& portName, const std::string& /*procDir*/) {
    PortFacts facts;
    facts.devicePath = portName;
    facts.exists = portPresent(portName);
    facts.mayOpen = facts.exists;
    facts.userName = currentUser();
    facts.holdersHidden = true;
    return facts;
}

} // namespace lumbra
