// The Qt widget set: forms and their controls built from their descriptions as Qt widgets.
#include "forms/qt/QtCalls.h"
#include "forms/qt/QtFormPeer.h"
#include "forms/qt/QtPaintBox.h"
#include "forms/qt/QtRadioGroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeySequence>
#include <QPalette>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>
#include <algorithm>

namespace vexo {

namespace {
// Drops line breaks wherever they come from (typed, pasted, dropped, set), keeping the caret
// where it was among the characters that stay.
class TOneLineValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override {
        if (!Input.contains(u'\r') && !Input.contains(u'\n'))
            return Acceptable;
        QString Kept;
        Kept.reserve(Input.size());
        int KeptPos = Pos;
        for (qsizetype I = 0; I < Input.size(); ++I) {
            if (Input[I] == u'\r' || Input[I] == u'\n') {
                if (I < Pos)
                    --KeptPos;
                continue;
            }
            Kept += Input[I];
        }
        Input = Kept;
        Pos = KeptPos;
        return Acceptable;
    }
};
} // namespace

QFont FormFont(const QString& Family, int PixelSize) {
    // The classic Windows faces are seldom installed here. Arial's widths (Liberation Sans,
    // Arimo) and Helvetica's (Nimbus Sans) come close to theirs; the usual fallback face is
    // so much wider that captions laid out for them are cut.
    QFont F;
    F.setFamilies({Family, "Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans Condensed"});
    F.setStyleHint(QFont::SansSerif);
    F.setPixelSize(PixelSize);
    return F;
}

void KeepSingleLine(QLineEdit* Box) {
    Box->setValidator(new TOneLineValidator(Box));
}

QStyleOptionGroupBox GroupBoxOption(const QGroupBox* Box) {
    QStyleOptionGroupBox Opt;
    Opt.initFrom(Box);
    Opt.text = Box->title();
    Opt.lineWidth = 1;
    Opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    Opt.textAlignment = Box->alignment();
    return Opt;
}

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

Qt::Alignment AlignmentOf(TAlignment A) {
    const Qt::Alignment H = A == taRightJustify ? Qt::AlignRight
                            : A == taCenter     ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
    return H | Qt::AlignVCenter;
}

// A number typed out of range is held to it as it is entered; what is no number at all (an
// emptied box) leaves the number as it was.
class TQtSpinBox final : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    void fixup(QString& Input) const override {
        QString Number = Input;
        if (Number.startsWith(prefix()))
            Number.remove(0, prefix().size());
        if (Number.endsWith(suffix()))
            Number.chop(suffix().size());
        bool IsNumber = false;
        const int N = locale().toInt(Number.trimmed(), &IsNumber);
        if (IsNumber)
            Input = prefix() + textFromValue(std::clamp(N, minimum(), maximum())) + suffix();
    }
};

// One peer for every kind of control: the kind picks the widget and what each call means to it.
class TQtControlPeer final : public TControlPeer {
public:
    TQtControlPeer(TControl& Control, TQtFormPeer& Form, const TControlDescription& D)
        : FKind(D.Kind), FAutoSize(D.AutoSize), FAlignment(D.Alignment) {
        QWidget* Parent = Form.Widget();
        switch (D.Kind) {
        case ckLabel: {
            auto* L = new QLabel(Q(D.Caption), Parent);
            if (D.Alignment != taLeftJustify)
                L->setAlignment(AlignmentOf(D.Alignment));
            FWidget = L;
            break;
        }
        case ckButton: {
            auto* B = new QPushButton(Q(D.Caption), Parent);
            // Enter and Space press the focused button, in a window as in a dialog.
            B->setAutoDefault(true);
            B->setDefault(D.Default);
            if (D.Toggle) {
                B->setCheckable(true);
                B->setChecked(D.Checked);
            }
            QObject::connect(B, &QPushButton::clicked, B, [&Control] { Control.Clicked(); });
            // A shortcut of its own beside the button's access key, which the caption sets; it
            // acts in the whole window, and only while the button is visible and enabled.
            if (!D.ShortCut.empty()) {
                auto* Key =
                    new QShortcut(QKeySequence::fromString(Q(D.ShortCut), QKeySequence::PortableText), B);
                QObject::connect(Key, &QShortcut::activated, B, &QAbstractButton::animateClick);
            }
            FWidget = B;
            break;
        }
        case ckEdit: {
            auto* E = new QLineEdit(Q(D.Text), Parent);
            KeepSingleLine(E);
            E->setPlaceholderText(Q(D.TextHint));
            QObject::connect(E, &QLineEdit::editingFinished, E, [&Control] { Control.EditingDone(); });
            FWidget = E;
            break;
        }
        case ckCheckBox: {
            auto* B = new QCheckBox(Q(D.Caption), Parent);
            B->setChecked(D.Checked);
            QObject::connect(B, &QCheckBox::toggled, B, [&Control] { Control.Changed(); });
            FWidget = B;
            break;
        }
        case ckSpinBox: {
            auto* S = new TQtSpinBox(Parent);
            S->setRange(D.Min, D.Max);
            S->setSingleStep(D.LineSize);
            S->setSuffix(Q(D.Suffix));
            S->setValue(D.Position);
            S->setAccelerated(true);
            // What is typed counts once it is whole (Enter, the focus leaving): 250 typed over
            // 900 is one change, not 2 and 25 on the way.
            S->setKeyboardTracking(false);
            QObject::connect(S, &QSpinBox::valueChanged, S, [&Control] { Control.Changed(); });
            FWidget = S;
            break;
        }
        case ckGroupBox:
            // The controls inside the frame are the form's, drawn over it (see FormCreated).
            FWidget = new QGroupBox(Q(D.Caption), Parent);
            break;
        case ckPaintBox:
            FWidget = new TQtPaintBox(Control, Parent, D.TabOrder >= 0);
            break;
        case ckTrackBar: {
            auto* S = new QSlider(Qt::Horizontal, Parent);
            S->setMinimum(D.Min);
            S->setMaximum(D.Max);
            S->setValue(D.Position);
            S->setSingleStep(D.LineSize);
            S->setPageStep(D.PageSize);
            S->setTickPosition(D.TickMarks == tmBoth      ? QSlider::TicksBothSides
                               : D.TickMarks == tmTopLeft ? QSlider::TicksAbove
                                                          : QSlider::TicksBelow);
            S->setTickInterval(D.Frequency);
            QObject::connect(S, &QSlider::valueChanged, S, [&Control] { Control.Changed(); });
            // The end of a drag notifies again, also when the thumb came back where it was.
            QObject::connect(S, &QSlider::sliderReleased, S, [&Control] { Control.Changed(); });
            FWidget = S;
            break;
        }
        case ckRadioGroup: {
            auto* Box = new QGroupBox(Q(D.Caption), Parent);
            Box->setGeometry(D.Left, D.Top, D.Width, D.Height); // the items are laid out in it
            for (size_t I = 0; I < D.Items.size(); ++I) {
                auto* Item = new QRadioButton(Q(D.Items[I]), Box);
                Item->setObjectName(Q(D.Name) + "Item" + QString::number(I));
            }
            FGroup = std::make_unique<TQtRadioGroup>();
            FGroup->Attach(Box);
            FGroup->SetItemIndex(D.ItemIndex);
            FWidget = Box;
            break;
        }
        case ckComboBox: {
            auto* C = new QComboBox(Parent);
            const bool Editable = D.Style != csDropDownList;
            C->setEditable(Editable);
            C->setInsertPolicy(QComboBox::NoInsert);
            for (const std::string& Item : D.Items)
                C->addItem(Q(Item));
            if (Editable) {
                C->setEditText(Q(D.Text));
                KeepSingleLine(C->lineEdit());
            } else {
                C->setCurrentIndex(D.ItemIndex); // Qt chose the first item as it was added
            }
            if (Form.IsDialog())
                C->installEventFilter(Parent); // Enter and Esc act on the dialog
            QObject::connect(C, &QComboBox::currentIndexChanged, C, [&Control] { Control.Changed(); });
            FWidget = C;
            break;
        }
        case ckBevel: {
            auto* F = new QFrame(Parent);
            F->setFrameShape(QFrame::HLine);
            F->setFrameShadow(QFrame::Sunken);
            FWidget = F;
            break;
        }
        }
        FWidget->setObjectName(Q(D.Name));
        // A top line is drawn along the top edge of the bevel's box.
        FWidget->setGeometry(D.Left, D.Top, D.Width, D.Kind == ckBevel ? 2 : D.Height);
        if (!D.Hint.empty())
            FWidget->setToolTip(Q(D.Hint));
        if (!D.Visible)
            FWidget->hide(); // also once the form is shown
    }
    ~TQtControlPeer() override {
        FGroup.reset();
        delete FWidget.data();
    }

    QWidget* Widget() const { return FWidget; }
    void FitText() {
        if (FKind != ckLabel || !FAutoSize || !FWidget)
            return;
        // A label set right or centred keeps its right edge or its centre as its text changes.
        const QRect Was = FWidget->geometry();
        FWidget->adjustSize();
        if (FAlignment == taRightJustify)
            FWidget->move(Was.right() + 1 - FWidget->width(), Was.top());
        else if (FAlignment == taCenter)
            FWidget->move(Was.left() + (Was.width() - FWidget->width()) / 2, Was.top());
    }

    std::string Text() const override {
        if (auto* L = qobject_cast<QLabel*>(FWidget))
            return L->text().toStdString();
        if (auto* B = qobject_cast<QAbstractButton*>(FWidget))
            return B->text().toStdString();
        if (auto* E = qobject_cast<QLineEdit*>(FWidget))
            return E->text().toStdString();
        if (auto* G = qobject_cast<QGroupBox*>(FWidget))
            return G->title().toStdString();
        if (auto* C = qobject_cast<QComboBox*>(FWidget))
            return C->currentText().toStdString();
        return {};
    }
    void SetText(const std::string& Text) override {
        if (auto* L = qobject_cast<QLabel*>(FWidget)) {
            L->setText(Q(Text));
            FitText();
        } else if (auto* B = qobject_cast<QAbstractButton*>(FWidget)) {
            B->setText(Q(Text));
        } else if (auto* E = qobject_cast<QLineEdit*>(FWidget)) {
            E->setText(Q(Text));
        } else if (auto* G = qobject_cast<QGroupBox*>(FWidget)) {
            G->setTitle(Q(Text));
        } else if (auto* C = qobject_cast<QComboBox*>(FWidget)) {
            if (C->isEditable())
                C->setEditText(Q(Text));
            else
                C->setCurrentIndex(C->findText(Q(Text))); // the item of that text, else none
        }
    }
    int Value() const override {
        if (auto* S = qobject_cast<QSlider*>(FWidget))
            return S->value();
        if (FGroup)
            return FGroup->ItemIndex();
        if (auto* S = qobject_cast<QSpinBox*>(FWidget))
            return S->value();
        if (auto* C = qobject_cast<QComboBox*>(FWidget))
            return C->currentIndex();
        return 0;
    }
    void SetValue(int Value) override {
        if (auto* S = qobject_cast<QSlider*>(FWidget))
            S->setValue(Value);
        else if (FGroup)
            FGroup->SetItemIndex(Value);
        else if (auto* B = qobject_cast<QSpinBox*>(FWidget))
            B->setValue(Value);
        else if (auto* C = qobject_cast<QComboBox*>(FWidget))
            C->setCurrentIndex(Value); // one that names no item gives none
    }
    void SetItems(const std::vector<std::string>& Items) override {
        if (auto* C = qobject_cast<QComboBox*>(FWidget)) {
            // A new list is no choice of the person's: no change is told, and nothing is chosen
            // (Qt would choose the first item of a list it does not edit).
            const QSignalBlocker Quiet(C);
            C->clear();
            C->clearEditText();
            for (const std::string& Item : Items)
                C->addItem(Q(Item));
            if (!C->isEditable())
                C->setCurrentIndex(-1);
        } else if (FGroup) {
            for (int I = 0; I < std::min(FGroup->Count(), static_cast<int>(Items.size())); ++I)
                FGroup->SetItemText(I, Q(Items[static_cast<size_t>(I)]));
        }
    }
    void SetItemText(int Index, const std::string& Text) override {
        if (FGroup && Index >= 0 && Index < FGroup->Count())
            FGroup->SetItemText(Index, Q(Text));
    }
    bool Enabled() const override { return FWidget && FWidget->isEnabled(); }
    void SetEnabled(bool On) override {
        if (FWidget)
            FWidget->setEnabled(On);
    }
    void SetFocus() override {
        if (FWidget)
            FWidget->setFocus(Qt::OtherFocusReason);
    }
    TBounds Bounds() const override {
        const QRect G = FWidget ? FWidget->geometry() : QRect();
        return {G.left(), G.top(), G.width(), G.height()};
    }
    void SetBounds(TBounds B) override {
        if (FWidget)
            FWidget->setGeometry(B.Left, B.Top, B.Width, B.Height);
    }
    bool Focused() const override {
        // A radio group's focus is in one of its items.
        const QWidget* F = QApplication::focusWidget();
        return FWidget && F && (F == FWidget || FWidget->isAncestorOf(F));
    }
    bool Visible() const override { return FWidget && !FWidget->isHidden(); }
    void SetVisible(bool On) override {
        if (FWidget)
            FWidget->setVisible(On);
    }
    void SetHint(const std::string& Hint) override {
        if (FWidget)
            FWidget->setToolTip(Q(Hint));
    }
    void SetTextColour(std::optional<TColour> Colour) override {
        if (!FWidget)
            return;
        if (!Colour) {
            FWidget->setPalette(QPalette()); // nothing set of its own: the form's colours again
            return;
        }
        // Whatever role the kind draws its text in; a disabled control stays grey.
        QPalette P = FWidget->palette();
        const QColor C(Colour->R, Colour->G, Colour->B, Colour->A);
        for (const QPalette::ColorGroup G : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole R : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                P.setColor(G, R, C);
        FWidget->setPalette(P);
    }
    bool Checked() const override {
        const auto* B = qobject_cast<const QAbstractButton*>(FWidget.data());
        return B && B->isChecked();
    }
    void SetChecked(bool On) override {
        if (auto* B = qobject_cast<QAbstractButton*>(FWidget))
            B->setChecked(On); // a push button that does not toggle stays as it is
    }
    void Invalidate() override {
        if (FWidget)
            FWidget->update();
    }

    // Where Tab stops in the control: a radio group's items (only the checked one takes Tab).
    std::vector<QWidget*> TabStops() const {
        if (!FGroup)
            return {FWidget};
        std::vector<QWidget*> Items;
        for (int I = 0; I < FGroup->Count(); ++I)
            Items.push_back(FGroup->Item(I));
        return Items;
    }

private:
    TControlKind FKind;
    bool FAutoSize;
    TAlignment FAlignment;
    QPointer<QWidget> FWidget;
    std::unique_ptr<TQtRadioGroup> FGroup;
};

class TQtWidgetSet final : public TWidgetSet {
public:
    std::unique_ptr<TFormPeer> CreateFormPeer(TForm& Form, const TFormDescription& D) override {
        const bool Dialog = D.BorderStyle == bsDialog;
        QWidget* Widget = nullptr;
        TQtWindowEvents* Events = nullptr;
        if (Dialog) {
            auto* W = new TQtWindow<QDialog>;
            // A fixed dialog frame: a close box, no minimise, maximise or help buttons.
            W->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint);
            Widget = W;
            Events = W;
        } else {
            auto* W = new TQtWindow<QWidget>;
            Widget = W;
            Events = W;
        }
        auto Peer = std::make_unique<TQtFormPeer>(Form, Widget, Events, true, Dialog);
        Widget->setObjectName(Q(D.Name));
        Widget->resize(D.ClientWidth, D.ClientHeight);
        Widget->setWindowTitle(Q(D.Caption));
        // Esc ends a dialog only where a button of it cancels.
        Peer->EscapeCancels = std::any_of(D.Controls.begin(), D.Controls.end(),
                                          [](const TControlDescription& C) { return C.Cancel; });
        return Peer;
    }

    std::unique_ptr<TControlPeer> CreateControlPeer(TControl& Control, TFormPeer& Form,
                                                    const TControlDescription& D) override {
        return std::make_unique<TQtControlPeer>(Control, static_cast<TQtFormPeer&>(Form), D);
    }

    void FormCreated(TFormPeer& FormPeer, const TFormDescription& D) override {
        auto& Peer = static_cast<TQtFormPeer&>(FormPeer);
        QWidget* Widget = Peer.Widget();
        std::vector<std::pair<int, TQtControlPeer*>> Stops;
        for (TControl* C : Peer.Form().Controls())
            if (auto* P = dynamic_cast<TQtControlPeer*>(&C->Peer()))
                for (const TControlDescription& CD : D.Controls)
                    if (CD.Name == C->Name && CD.TabOrder >= 0)
                        Stops.emplace_back(CD.TabOrder, P);
        std::stable_sort(Stops.begin(), Stops.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        QWidget* Previous = nullptr;
        for (const auto& Stop : Stops)
            for (QWidget* W : Stop.second->TabStops()) {
                if (Previous)
                    QWidget::setTabOrder(Previous, W);
                Previous = W;
            }
        for (const TControlDescription& CD : D.Controls)
            if (!CD.FocusControl.empty())
                if (auto* L = qobject_cast<QLabel*>(PeerWidget(Peer, CD.Name)))
                    L->setBuddy(PeerWidget(Peer, CD.FocusControl));
        // A group box's frame lies under the controls inside it, which follow it as the form's
        // own: every group box goes to the bottom, the first one lowest.
        for (auto CD = D.Controls.rbegin(); CD != D.Controls.rend(); ++CD)
            if (CD->Kind == ckGroupBox)
                if (QWidget* G = PeerWidget(Peer, CD->Name))
                    G->lower();
        Widget->setFont(FormFont(Q(D.FontName), D.FontHeight));
        if (D.BorderStyle == bsDialog)
            Widget->setFixedSize(D.ClientWidth, D.ClientHeight);
        else if (D.MinClientWidth > 0 || D.MinClientHeight > 0)
            Widget->setMinimumSize(D.MinClientWidth, D.MinClientHeight);
        // Labels size themselves to their text, whichever font stands in for the form's here.
        for (TControl* C : Peer.Form().Controls())
            if (auto* P = dynamic_cast<TQtControlPeer*>(&C->Peer()))
                P->FitText();
    }

    std::unique_ptr<TApplicationPeer> CreateApplication(int& Argc, char** Argv) override;

private:
    static QWidget* PeerWidget(const TQtFormPeer& Peer, const std::string& Name) {
        const TControl* C = Peer.Form().FindControl(Name);
        const auto* P = C ? dynamic_cast<const TQtControlPeer*>(&C->Peer()) : nullptr;
        return P ? P->Widget() : nullptr;
    }

public:
    void Post(std::function<void()> Call) override { QtPost(std::move(Call)); }
    std::unique_ptr<TTimerPeer> CreateTimer(std::function<void()> OnTimer) override {
        return QtTimer(std::move(OnTimer));
    }
    std::optional<std::string> AskFile(TFormPeer* Owner, const TFileDialog& Dialog) override {
        return QtAskFile(Owner ? static_cast<TQtFormPeer*>(Owner)->Widget() : nullptr, Dialog);
    }
    std::unique_ptr<TImageCanvas> CreateImage(const TFormPeer& Form, int Width, int Height) override {
        return QtFormImage(static_cast<const TQtFormPeer&>(Form).Widget(), Width, Height);
    }
    void SetClipboardText(const std::string& Text) override { QtSetClipboardText(Text); }
};

} // namespace

QWidget* QtWidgetOf(const TControl& Control) {
    return static_cast<const TQtControlPeer&>(Control.Peer()).Widget();
}

QRadioButton* QtItemOf(const TRadioGroup* Group, int Index) {
    return QtWidgetOf(*Group)->findChild<QRadioButton*>(QString::fromStdString(Group->Name) + "Item" +
                                                        QString::number(Index));
}

TWidgetSet& WidgetSet() {
    static TQtWidgetSet Set;
    return Set;
}

std::unique_ptr<TApplicationPeer> MakeQtApplication(int& Argc, char** Argv);

std::unique_ptr<TApplicationPeer> TQtWidgetSet::CreateApplication(int& Argc, char** Argv) {
    return MakeQtApplication(Argc, Argv);
}

} // namespace vexo
