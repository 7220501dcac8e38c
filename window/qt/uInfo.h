// TfrmInfo: the firmware overview, one row per image the program holds.
#pragma once
#include <QDialog>

#include "operator/Overview.h"

class QPushButton;
class QTreeWidget;

namespace lumbra {

class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfo(QWidget* parent);

    // Fills the list, opens the dialog at ALeft/ATop with outer height AHeight (its width
    // follows from the columns) and returns the modal result.
    int Execute(int ALeft, int ATop, int AWidth, int AHeight);

    QTreeWidget* list() const { return ListView1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addRow(const OverviewRow& row);
    // Each column as wide as the larger of its header and its contents, plus 5 pixels;
    // returns the sum of the widths.
    int sizeColumns();

    QTreeWidget* ListView1;
    QWidget* Panel1;
    QPushButton* Button1;
};

} // namespace lumbra
