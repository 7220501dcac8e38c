/*
 * Shows the overview as a table in a modal dialog that can be refilled at each Execute(). The
 * constructor lays out a read-only list above a fixed-height panel with the OK button. Execute()
 * then adds the rows, lets the columns set the dialog's width, places it and runs it through
 * currentDialogs(), so a substitute installed there can answer it. Filling must come before
 * sizing, since the column widths are measured from the rows in the list.
 */
#include "window/qt/uInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "operator/FormDesign.h"
#include "operator/Overview.h"
#include "window/qt/uDialogs.h"

namespace lumbra {

namespace {

using namespace infoDesign;
} // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent), ListView1(new QTreeWidget(this)), Panel1(new QWidget(this)),
      Button1(new QPushButton(QStringLiteral("OK"), Panel1)) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Overview"));
    ListView1->setObjectName(QStringLiteral("ListView1"));
    QStringList headers;
    for (const char* column : cOverviewColumns)
        headers << QString::fromLatin1(column);
    ListView1->setHeaderLabels(headers);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    // Lifts the style's minimum, which could otherwise widen a narrow column beyond the width
    // sizeColumns() asks for.
    ListView1->header()->setMinimumSectionSize(0);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(designPx(this, cPanelHeight, cDpi));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(designPx(this, cButtonLeft, cDpi), designPx(this, cButtonTop, cDpi),
                         designPx(this, cButtonWidth, cDpi), designPx(this, cButtonHeight, cDpi));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView1);
    layout->addWidget(Panel1);
    resize(designPx(this, cClientWidth, cDpi), designPx(this, cClientHeight, cDpi));
}

int TfrmInfo::Execute(int ALeft, int ATop, int /*AWidth*/, int AHeight) {
    ListView1->clear();
    for (const OverviewRow& row : overviewRows())
        addRow(row);
    // AHeight counts the frame and resize() does not, so the frame's share is subtracted; it is
    // zero while Qt knows of no frame yet.
    const QSize frameExtra = frameGeometry().size() - size();
    move(ALeft, ATop);
    resize(sizeColumns() + cClientExtra, AHeight - frameExtra.height());
    return currentDialogs().exec(*this);
}

void TfrmInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Button1->setFocus();
}

void TfrmInfo::addRow(const OverviewRow& row) {
    QStringList texts;
    for (const std::string& text : row)
        texts << QString::fromStdString(text);
    new QTreeWidgetItem(ListView1, texts);
}

int TfrmInfo::sizeColumns() {
    QHeaderView* header = ListView1->header();
    int sum = 0;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
        const int headerFit = header->sectionSizeHint(column);
        // The base class declares sizeHintForColumn() public while the tree's own is protected;
        // the call is virtual, so the tree's measurement still runs.
        const int contentFit = static_cast<const QAbstractItemView*>(ListView1)->sizeHintForColumn(column);
        // A header of 60 pixels over contents of 85 gives 85 + 5 = 90.
        ListView1->setColumnWidth(column, std::max(headerFit, contentFit) + cColumnExtra);
        sum += ListView1->columnWidth(column);
    }
    return sum;
}

} // namespace lumbra
