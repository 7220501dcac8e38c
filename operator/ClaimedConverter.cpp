/*
 * Builds the operator's message about a converter without a serial port. Each text joins a name,
 * made from whichever descriptors are present, to a cause and remedy chosen from the holding
 * program and driver. Several texts are joined by single spaces.
 */
#include "operator/ClaimedConverter.h"

namespace lumbra {

namespace {

std::string converterName(const ClaimedConverter& c) {
    std::string name = "The converter " + c.vendorId + ":" + c.productId;
    std::string details;
    if (!c.serialNumber.empty())
        details = "serial " + c.serialNumber;
    // The comma appears only after a serial number: serial A1 and product X give (serial A1, "X"),
    // the product alone gives ("X").
    if (!c.product.empty())
        details += (details.empty() ? "\"" : ", \"") + c.product + "\"";
    if (!details.empty())
        name += " (" + details + ")";
    return name + " on USB " + c.usbDevice;
}

std::string holderAndFix(const ClaimedConverter& c) {
    // The program is tested before the driver, so this advice wins whatever driver is recorded.
    if (c.program == cBrailleService)
        return "brltty, the braille display service, has claimed it. Remove brltty with \"sudo apt remove "
               "brltty\", or keep it and stop it claiming converters with \"sudo systemctl mask "
               "brltty-udev.service\" (or by disabling its udev rule); then plug the converter in again.";
    if (c.driver == "usbfs")
        return (c.program.empty() ? std::string("a program") : c.program) +
               " has claimed it through usbfs. End that program, then plug the converter in again.";
    // Any driver other than usbfs is named as the holder; an empty one falls through to the last
    // text.
    if (!c.driver.empty())
        return "the driver " + c.driver +
               " has it instead of the serial driver ftdi_sio. Plug the converter in again; if no port appears, "
               "find what binds " +
               c.driver + " to it.";
    return "no driver serves it (a program that claimed it may have let go). Plug the converter in again.";
}

} // namespace

bool isConverter(const std::string& vendorId, const std::string& productId) {
    // Both ids must match exactly as text, so 403 without its leading zero is no match.
    for (const UsbIds& ids : cConverterIds)
        if (ids.vendorId == vendorId && ids.productId == productId)
            return true;
    return false;
}

std::string claimedConverterText(const ClaimedConverter& converter) {
    return converterName(converter) + " is plugged in but has no serial port: " + holderAndFix(converter);
}

std::string claimedConvertersText(const std::vector<ClaimedConverter>& converters) {
    std::string text;
    for (const ClaimedConverter& c : converters)
        text += (text.empty() ? "" : " ") + claimedConverterText(c);
    return text;
}

} // namespace lumbra
