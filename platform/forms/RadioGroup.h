#pragma once
// A radio group: a captioned box of radio buttons, one of which is the selected item.
// The buttons come from the form description, in their order inside the box.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <vector>

namespace vexo {

class TRadioGroup {
public:
    void Attach(QGroupBox* Box) {
        FBox = Box;
        FGroup = new QButtonGroup(Box);
        for (QRadioButton* B : Box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
            FGroup->addButton(B, static_cast<int>(FItems.size()));
            FItems.push_back(B);
        }
    }
    QGroupBox* Box() const { return FBox; }
    int Count() const { return static_cast<int>(FItems.size()); }
    int ItemIndex() const { return FGroup->checkedId(); } // -1: none selected
    void SetItemIndex(int Index) {
        if (Index >= 0 && Index < Count())
            FItems[static_cast<size_t>(Index)]->setChecked(true);
    }
    QString ItemText(int Index) const { return FItems.at(static_cast<size_t>(Index))->text(); }
    // Replaces the text in place: the selection stays.
    void SetItemText(int Index, const QString& Text) { FItems.at(static_cast<size_t>(Index))->setText(Text); }
    void SetEnabled(bool On) { FBox->setEnabled(On); }

private:
    QGroupBox* FBox = nullptr;
    QButtonGroup* FGroup = nullptr;
    std::vector<QRadioButton*> FItems;
};

} // namespace vexo
