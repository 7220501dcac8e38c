/*
 * Wakes on a source's descriptor and hands each pending device change to a callback on the thread
 * that runs the watcher's event loop; the adapter beside it lets the port-list code work a combo
 * box. Both keep only references, so the source and the combo box must outlive them.
 */
#include "window/qt/uPortListQt.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QSocketNotifier>

namespace lumbra {

PortListWatcher::PortListWatcher(PortEventSource& source, OnChange onChange, QObject* parent)
    : QObject(parent), source_(source), onChange_(std::move(onChange)) {
    if (source_.fd() < 0)
        return;
    notifier_ = new QSocketNotifier(source_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PortListWatcher::readPending);
}

void PortListWatcher::readPending() {
    // Reads until the source is empty, so several changes behind one wake-up all arrive, in order.
    while (const std::optional<DeviceChangeMessage> msg = source_.receive())
        onChange_(*msg);
}

void ComboPortBox::setItems(const std::vector<std::string>& items) {
    const QString text = box_.currentText();
    box_.clear();
    for (const std::string& item : items)
        box_.addItem(QString::fromStdString(item));
    // The first item added to an empty box becomes current; dropping it and restoring the text
    // keeps the operator's entry, even for a port no longer listed.
    box_.setCurrentIndex(-1);
    box_.setEditText(text);
}

bool ComboPortBox::applicationActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool ComboPortBox::enabled() const {
    return box_.isEnabled();
}

bool ComboPortBox::dropDownOpen() const {
    return box_.view()->isVisible();
}

void ComboPortBox::closeDropDown() {
    box_.hidePopup();
}

void ComboPortBox::repaint() {
    box_.repaint();
}

void ComboPortBox::openDropDown() {
    box_.showPopup();
}

} // namespace lumbra
