/*
 * Shows a modal table of firmware images, one row for each image header. Execute() rebuilds the
 * rows on each call, fits the columns to their texts, derives the window size from them and then
 * blocks in currentDialogs().exec(). The constructor only sets up the fixed parts; the size it
 * gives lasts until Execute() replaces it.
 */
#include "ui/qt/uInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "images/uImages.h"
#include "ui/qt/uDialogs.h"

namespace {
// Sizes in pixels at 96 dpi, scaled by designPx(). The two extras at the end are the exception:
// they are added unscaled.
constexpr int cDesignDpi = 96;
constexpr int cDesignClientWidth = 318;
constexpr int cDesignClientHeight = 209;
constexpr int cPanelHeight = 37;
constexpr int cButtonLeft = 13;
constexpr int cButtonTop = 7;
constexpr int cButtonWidth = 98;
constexpr int cButtonHeight = 24;
constexpr int cColumnExtra = 5;
constexpr int cClientExtra = 30;
} // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent), ListView1(new QTreeWidget(this)), Panel1(new QWidget(this)),
      Button1(new QPushButton(QStringLiteral("OK"), Panel1)) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Overview"));
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The order of these labels must match the order of the texts in addRow().
    ListView1->setHeaderLabels({QStringLiteral("Firmware"), QStringLiteral("Version"), QStringLiteral("Platform"),
                                QStringLiteral("Print"), QStringLiteral("Date"), QStringLiteral("BL")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    // A stretched last column would take up spare width and no longer have the width that
    // sizeColumns() sets and sums. The minimum of 0 lets short columns shrink to their text.
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setMinimumSectionSize(0);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(designPx(this, cPanelHeight, cDesignDpi));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(designPx(this, cButtonLeft, cDesignDpi), designPx(this, cButtonTop, cDesignDpi),
                         designPx(this, cButtonWidth, cDesignDpi), designPx(this, cButtonHeight, cDesignDpi));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView1);
    layout->addWidget(Panel1);
    resize(designPx(this, cDesignClientWidth, cDesignDpi), designPx(this, cDesignClientHeight, cDesignDpi));
}

// Fills the list before measuring it, since the window width depends on the rows. The file image
// comes first, if one is selected, then the embedded images from the highest number down to 1; a
// count of 0 adds none.
int TfrmInfo::Execute(int ALeft, int ATop, int /*AWidth*/, int AHeight) {
    ListView1->clear();
    if (gImageIndex == cFileImageSource)
        addRow(getImageHeader(cFileImageSource));
    for (int32_t image = embeddedImageCount(); image >= 1; --image)
        addRow(getImageHeader(image));
    // AHeight is an outer height while resize() takes the inner one, so the frame is subtracted:
    // 400 with a frame of 30 gives 370.
    const QSize frameExtra = frameGeometry().size() - size();
    move(ALeft, ATop);
    resize(sizeColumns() + cClientExtra, AHeight - frameExtra.height());
    return currentDialogs().exec(*this);
}

// Moves the focus from the list to the button at each show, so the keyboard can close the window
// at once.
void TfrmInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Button1->setFocus();
}

// The item belongs to ListView1, and clear() deletes it. The minor version is padded to two digits
// (1 and 5 give "1.05"), the last column is not ("1.5"). The date is passed with its length and
// needs no terminating zero.
void TfrmInfo::addRow(const TBl3FileHeader& h) {
    new QTreeWidgetItem(ListView1, {QString::fromStdString(className(h.kest_class, h.kest_print)),
                                    QString::asprintf("%d.%.2d", h.kest_verH, h.kest_verL),
                                    QString::fromStdString(platformName(h.kest_platform)),
                                    QString::fromStdString(printName(h.kest_print)),
                                    QString::fromLatin1(h.kest_date.data(), static_cast<qsizetype>(h.kest_date.size())),
                                    QString::asprintf("%d.%d", h.kest_bl, h.kest_bl_ver)});
}

int TfrmInfo::sizeColumns() {
    QHeaderView* header = ListView1->header();
    int sum = 0;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
        const int headerFit = header->sectionSizeHint(column);
        // sizeHintForColumn() is protected in QTreeView but public in QAbstractItemView, hence the
        // cast.
        const int contentFit = static_cast<const QAbstractItemView*>(ListView1)->sizeHintForColumn(column);
        ListView1->setColumnWidth(column, std::max(headerFit, contentFit) + cColumnExtra);
        // Reads the width back, so the sum holds what the header really applied. A header of 40
        // and contents of 52 give a column of 57.
        sum += ListView1->columnWidth(column);
    }
    return sum;
}
