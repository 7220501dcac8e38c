// The port list in the Qt window: device-change notifications from a pollable source
// delivered on the window thread, and the port box as the device-change handling sees it.
#pragma once
#include <QObject>
#include <functional>

#include "operator/uPortList.h"

class QComboBox;
class QSocketNotifier;

namespace lumbra {

class PortListWatcher : public QObject {
    Q_OBJECT
public:
    using OnChange = std::function<void(const DeviceChangeMessage&)>;
    // A source without a descriptor delivers nothing, and that is not an error.
    PortListWatcher(PortEventSource& source, OnChange onChange, QObject* parent);

private:
    void readPending();

    PortEventSource& source_;
    OnChange onChange_;
    QSocketNotifier* notifier_ = nullptr;
};

class ComboPortBox : public PortBox {
public:
    explicit ComboPortBox(QComboBox& box) : box_(box) {}

    void setItems(const std::vector<std::string>& items) override;
    bool applicationActive() const override;
    bool enabled() const override;
    bool dropDownOpen() const override;
    void closeDropDown() override;
    void repaint() override;
    void openDropDown() override;

private:
    QComboBox& box_;
};

} // namespace lumbra
