// A Qt plugin that the window tests load into the real lumbra-update (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=lumbraprobe:SOCKET): it answers on the local socket SOCKET what the
// windows show, so that a test can find where to click and read back what a person would
// see. It only reads; the test's input goes through the X server. Each request is the line
// "dump"; the answer is one JSON line: the visible windows with their controls (with their
// accessible names where set), and the clipboard's text.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWindow>

namespace lumbra {

namespace {

QJsonArray rectOf(const QRect& rect) {
    return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

QRect globalRect(const QWidget& widget) {
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

QString textOf(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text();
    if (const auto* box = qobject_cast<const QComboBox*>(&widget))
        return box->currentText();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(&widget))
        return memo->toPlainText();
    if (const auto* memo = qobject_cast<const QTextEdit*>(&widget))
        return memo->toPlainText();
    if (const auto* bar = qobject_cast<const QProgressBar*>(&widget))
        return QString::number(bar->value());
    return {};
}

// The widget or a part of it (the line edit of a combo box) has the keyboard focus.
bool hasFocus(const QWidget& widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &widget || widget.isAncestorOf(focus));
}

QJsonObject control(const QString& name, const char* type, const QString& text, const QRect& rect, bool visible,
                    bool enabled, bool focused) {
    return {{"id", name},         {"class", QString::fromLatin1(type)},
            {"text", text},       {"rect", rectOf(rect)},
            {"visible", visible}, {"enabled", enabled},
            {"focused", focused}};
}

QJsonObject widgetControl(const QWidget& widget) {
    QJsonObject entry = control(widget.objectName(), widget.metaObject()->className(), textOf(widget),
                                globalRect(widget), widget.isVisible(), widget.isEnabled(), hasFocus(widget));
    if (const auto* check = qobject_cast<const QAbstractButton*>(&widget); check && check->isCheckable())
        entry["checked"] = check->isChecked();
    if (!widget.accessibleName().isEmpty())
        entry["accessible"] = widget.accessibleName();
    if (const auto* tree = qobject_cast<const QTreeWidget*>(&widget)) {
        QJsonArray rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << tree->topLevelItem(i)->text(c);
            rows.append(cells.join('\t'));
        }
        entry["rows"] = rows;
        entry["rowCount"] = rows.size();
    }
    return entry;
}

// The entries of a menu bar or an open menu, placed where they are drawn.
void addActions(QJsonArray& controls, const QWidget& owner, const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        QRect rect;
        if (const auto* bar = qobject_cast<const QMenuBar*>(&owner))
            rect = bar->actionGeometry(action);
        else if (const auto* menu = qobject_cast<const QMenu*>(&owner))
            rect = menu->actionGeometry(action);
        if (action->isSeparator() || rect.isEmpty())
            continue;
        rect.moveTopLeft(owner.mapToGlobal(rect.topLeft()));
        controls.append(control(action->objectName(), "QAction", action->text(), rect, action->isVisible(),
                                action->isEnabled(), false));
    }
}

// A window with the frame the window manager put around it.
QRect frameRect(const QWidget& window) {
    const QWindow* native = window.windowHandle();
    return native ? globalRect(window).marginsAdded(native->frameMargins()) : globalRect(window);
}

QJsonObject windowEntry(QWidget& window) {
    QJsonArray controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->isWindow())
            continue;
        controls.append(widgetControl(*child));
        if (qobject_cast<QMenuBar*>(child))
            addActions(controls, *child, child->actions());
    }
    if (qobject_cast<QMenu*>(&window))
        addActions(controls, window, window.actions());
    return {{"title", window.windowTitle()},
            {"id", window.objectName()},
            {"class", QString::fromLatin1(window.metaObject()->className())},
            {"rect", rectOf(frameRect(window))},
            {"client", rectOf(globalRect(window))},
            {"active", window.isActiveWindow()},
            {"exposed", window.windowHandle() && window.windowHandle()->isExposed()},
            {"controls", controls}};
}

QList<QWidget*> visibleWindows() {
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            windows.append(window);
    return windows;
}

QByteArray dump() {
    QJsonArray windows;
    for (QWidget* window : visibleWindows())
        windows.append(windowEntry(*window));
    const QJsonObject state{{"windows", windows}, {"clipboard", QApplication::clipboard()->text()}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

class Probe : public QObject {
public:
    explicit Probe(const QString& socketPath) {
        QLocalServer::removeServer(socketPath);
        server_.listen(socketPath);
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* client = server_.nextPendingConnection())
                connect(client, &QLocalSocket::readyRead, client, [client] { answer(*client); });
        });
    }

private:
    static void answer(QLocalSocket& client) {
        while (client.canReadLine()) {
            const QString request = QString::fromUtf8(client.readLine()).trimmed();
            QByteArray reply = "{\"error\":\"unknown request\"}";
            if (request == QLatin1String("dump"))
                reply = dump();
            client.write(reply + '\n');
            client.flush();
        }
    }

    QLocalServer server_;
};

} // namespace

class WidgetProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WidgetProbe.json")

public:
    QObject* create(const QString& key, const QString& socketPath) override {
        return key == QLatin1String("lumbraprobe") ? new Probe(socketPath) : nullptr;
    }
};

} // namespace lumbra

#include "WidgetProbe.moc"
