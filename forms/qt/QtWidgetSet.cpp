// The Qt widget set: forms and their controls built from their descriptions as Qt widgets.
#include "forms/qt/QtCalls.h"
#include "forms/qt/QtFormPeer.h"
#include "forms/qt/QtRadioGroup.h"

#include <QDialog>
#include <QPointer>
#include <QValidator>
#include <algorithm>
#include <stdexcept>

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

// One peer for every kind of control: the kind picks the widget and what each call means to it.
class TQtControlPeer final : public TControlPeer {
public:
    TQtControlPeer(TControl& Control, TQtFormPeer& Form, const TControlDescription& D)
        : FKind(D.Kind), FAutoSize(D.AutoSize) {
        QWidget* Parent = Form.Widget();
        switch (D.Kind) {
        case ckCheckBox:
        case ckSpinBox:
        case ckGroupBox:
        case ckPaintBox:
            throw std::logic_error("this widget set has no control of the kind of " + D.Name);
        case ckLabel:
            FWidget = new QLabel(Q(D.Caption), Parent);
            break;
        case ckButton: {
            auto* B = new QPushButton(Q(D.Caption), Parent);
            // Enter and Space press the focused button, in a window as in a dialog.
            B->setAutoDefault(true);
            B->setDefault(D.Default);
            QObject::connect(B, &QPushButton::clicked, B, [&Control] { Control.Clicked(); });
            FWidget = B;
            break;
        }
        case ckEdit: {
            auto* E = new QLineEdit(Q(D.Text), Parent);
            KeepSingleLine(E);
            FWidget = E;
            break;
        }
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
            C->setEditable(true);
            C->setInsertPolicy(QComboBox::NoInsert);
            for (const std::string& Item : D.Items)
                C->addItem(Q(Item));
            C->setEditText(Q(D.Text));
            KeepSingleLine(C->lineEdit());
            if (Form.IsDialog())
                C->installEventFilter(Parent); // Enter and Esc act on the dialog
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
    }
    ~TQtControlPeer() override {
        FGroup.reset();
        delete FWidget.data();
    }

    QWidget* Widget() const { return FWidget; }
    void FitText() {
        if (FKind == ckLabel && FAutoSize && FWidget)
            FWidget->adjustSize();
    }

    std::string Text() const override {
        if (auto* L = qobject_cast<QLabel*>(FWidget))
            return L->text().toStdString();
        if (auto* B = qobject_cast<QPushButton*>(FWidget))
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
        } else if (auto* B = qobject_cast<QPushButton*>(FWidget)) {
            B->setText(Q(Text));
        } else if (auto* E = qobject_cast<QLineEdit*>(FWidget)) {
            E->setText(Q(Text));
        } else if (auto* G = qobject_cast<QGroupBox*>(FWidget)) {
            G->setTitle(Q(Text));
        } else if (auto* C = qobject_cast<QComboBox*>(FWidget)) {
            C->setEditText(Q(Text));
        }
    }
    int Value() const override {
        if (auto* S = qobject_cast<QSlider*>(FWidget))
            return S->value();
        if (FGroup)
            return FGroup->ItemIndex();
        return 0;
    }
    void SetValue(int Value) override {
        if (auto* S = qobject_cast<QSlider*>(FWidget))
            S->setValue(Value);
        else if (FGroup)
            FGroup->SetItemIndex(Value);
    }
    void SetItems(const std::vector<std::string>& Items) override {
        if (auto* C = qobject_cast<QComboBox*>(FWidget)) {
            C->clear();
            C->clearEditText();
            for (const std::string& Item : Items)
                C->addItem(Q(Item));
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

    void Post(std::function<void()> Call) override { QtPost(std::move(Call)); }
    std::unique_ptr<TTimerPeer> CreateTimer(std::function<void()> OnTimer) override {
        return QtTimer(std::move(OnTimer));
    }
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
