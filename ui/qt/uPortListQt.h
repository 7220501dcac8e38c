// The port list in the Qt window: device-change notifications from a pollable source
// delivered on the window thread, and the port box as the device-change handling sees it.
#pragma once
#include <QObject>
#include <functional>

#include "ui/uPortList.h"

class QComboBox;
class QSocketNotifier;

class TPortListWatcher : public QObject {
    Q_OBJECT
public:
    using TOnChange = std::function<void(const DeviceChangeMessage&)>;
    // A source without a descriptor delivers nothing, and that is not an error.
    TPortListWatcher(PortEventSource& source, TOnChange onChange, QObject* parent);

private:
    void readPending();

    PortEventSource& FSource;
    TOnChange FOnChange;
    QSocketNotifier* FNotifier = nullptr;
};

class TComboPortBox : public PortBox {
public:
    explicit TComboPortBox(QComboBox& box) : FBox(box) {}

    void setItems(const std::vector<std::string>& items) override;
    bool applicationActive() const override;
    bool enabled() const override;
    bool dropDownOpen() const override;
    void closeDropDown() override;
    void repaint() override;
    void openDropDown() override;

private:
    QComboBox& FBox;
};
