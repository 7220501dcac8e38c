/*
 * Connects the toolkit-free port list to Qt: a socket notifier turns a readable descriptor into
 * callbacks, and a thin adapter forwards the port box calls to a combo box. Source and box are
 * held by reference and must outlive these objects.
 */
#include "ui/qt/uPortListQt.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QSocketNotifier>

TPortListWatcher::TPortListWatcher(PortEventSource& source, TOnChange onChange, QObject* parent)
    : QObject(parent), FSource(source), FOnChange(std::move(onChange)) {
    if (FSource.fd() < 0)
        return;
    FNotifier = new QSocketNotifier(FSource.fd(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TPortListWatcher::readPending);
}

void TPortListWatcher::readPending() {
    // One activation may stand for several notifications, so the source is read until it is empty.
    while (const std::optional<DeviceChangeMessage> msg = FSource.receive())
        FOnChange(*msg);
}

void TComboPortBox::setItems(const std::vector<std::string>& items) {
    const QString text = FBox.currentText();
    FBox.clear();
    for (const std::string& item : items)
        FBox.addItem(QString::fromStdString(item));
    // Adding to an empty combo box selects the first item and overwrites the text. The selection
    // is therefore dropped first and the saved text put back last.
    FBox.setCurrentIndex(-1);
    FBox.setEditText(text);
}

bool TComboPortBox::applicationActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool TComboPortBox::enabled() const {
    return FBox.isEnabled();
}

bool TComboPortBox::dropDownOpen() const {
    return FBox.view()->isVisible();
}

void TComboPortBox::closeDropDown() {
    FBox.hidePopup();
}

void TComboPortBox::repaint() {
    FBox.repaint();
}

void TComboPortBox::openDropDown() {
    FBox.showPopup();
}
