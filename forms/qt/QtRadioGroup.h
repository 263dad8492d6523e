#pragma once
// The radio group of the Qt widget set: a captioned box of radio buttons, one of which is the
// checked item, laid out in one column and entered by Tab on the checked item.
#include "forms/qt/QtForms.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <vector>

namespace vexo {

class TQtRadioGroup {
public:
    TQtRadioGroup() = default;
    TQtRadioGroup(const TQtRadioGroup&) = delete;
    TQtRadioGroup& operator=(const TQtRadioGroup&) = delete;
    // The box may outlive the group by a little while its form goes: nothing of it calls back.
    ~TQtRadioGroup() {
        delete FLayouter;
        if (FGroup)
            QObject::disconnect(FGroup, nullptr, FBox, nullptr);
    }

    void Attach(QGroupBox* Box) {
        FBox = Box;
        FGroup = new QButtonGroup(Box);
        for (QRadioButton* B : Box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
            FGroup->addButton(B, static_cast<int>(FItems.size()));
            FItems.push_back(B);
        }
        QObject::connect(FGroup, &QButtonGroup::idToggled, Box, [this] { UpdateTabStop(); });
        UpdateTabStop();
        // The box lays out its items whenever its size or font changes.
        FLayouter = new TLayouter(Box, this);
        Box->installEventFilter(FLayouter);
        Arrange();
    }
    QGroupBox* Box() const { return FBox; }
    int Count() const { return static_cast<int>(FItems.size()); }
    int ItemIndex() const { return FGroup->checkedId(); } // -1: none selected
    void SetItemIndex(int Index) {
        if (Index >= 0 && Index < Count())
            FItems[static_cast<size_t>(Index)]->setChecked(true);
    }
    QRadioButton* Item(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    QString ItemText(int Index) const { return Item(Index)->text(); }
    // Replaces the text in place: the selection stays.
    void SetItemText(int Index, const QString& Text) { Item(Index)->setText(Text); }
    void SetEnabled(bool On) { FBox->setEnabled(On); }

    // One column of items filling the box inside its frame, below its caption, each as wide
    // as the box allows: clear of the frame line and the caption, whatever the font and style.
    void Arrange() {
        if (FItems.empty())
            return;
        const QStyleOptionGroupBox Opt = GroupBoxOption(FBox);
        const QRect Inside =
            FBox->style()->subControlRect(QStyle::CC_GroupBox, &Opt, QStyle::SC_GroupBoxContents, FBox);
        const int Left = Inside.left() + 2;
        const int ItemHeight = Inside.height() / Count();
        const int Top = Inside.top() + (Inside.height() % Count()) / 2;
        for (int I = 0; I < Count(); ++I)
            Item(I)->setGeometry(Left, Top + I * ItemHeight, Inside.right() + 1 - Left, ItemHeight);
    }

private:
    // Tab enters the group on its selected item (on the first while none is): the other
    // items take focus from a click or the arrow keys only.
    void UpdateTabStop() {
        const int Stop = std::max(ItemIndex(), 0);
        for (int I = 0; I < Count(); ++I)
            Item(I)->setFocusPolicy(I == Stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    class TLayouter final : public QObject {
    public:
        TLayouter(QObject* Parent, TQtRadioGroup* Group) : QObject(Parent), FGroup(Group) {}
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::Resize || Event->type() == QEvent::FontChange)
                FGroup->Arrange();
            return false;
        }

    private:
        TQtRadioGroup* FGroup;
    };

    QGroupBox* FBox = nullptr;
    QPointer<QButtonGroup> FGroup;
    QPointer<TLayouter> FLayouter;
    std::vector<QRadioButton*> FItems;
};

} // namespace vexo
