// The component classes over the Qt widget set: forms built from a description, their controls
// taken by name and kind, events guarded, anchors kept as the form is resized.
#include "forms/Controls.h"
#include "forms/qt/QtForms.h"
#include "tests/GuiSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace vexo;

namespace {

const TFormDescription Small{
    .Name = "Small",
    .Caption = "Small",
    .ClientWidth = 300,
    .ClientHeight = 200,
    .BorderStyle = bsDialog,
    .FontName = "MS Sans Serif",
    .FontHeight = 11,
    .Controls = {{.Kind = ckButton,
                  .Name = "Ok",
                  .Caption = "&Ok",
                  .Left = 10,
                  .Top = 10,
                  .Width = 80,
                  .Height = 25,
                  .TabOrder = 1,
                  .ModalResult = mrOk},
                 {.Kind = ckEdit,
                  .Name = "Box",
                  .Left = 10,
                  .Top = 50,
                  .Width = 200,
                  .Height = 21,
                  .TabOrder = 0,
                  .Anchors = akLeft | akTop | akRight}},
};

TEST(Forms, ControlsAreTakenByNameAndKind) {
    TFormDialog Form(nullptr, Small);
    EXPECT_EQ(Form.Control<TButton>("Ok")->Caption(), "&Ok");
    EXPECT_EQ(Form.Control<TEdit>("Box")->Name, "Box");
    EXPECT_THROW(Form.Control<TEdit>("Ok"), std::logic_error) << "a button is no edit box";
    EXPECT_THROW(Form.Control<TButton>("Gone"), std::logic_error);
}

TEST(Forms, OnlyADialogFrameIsShownModally) {
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    EXPECT_THROW(TFormDialog(nullptr, Window), std::logic_error);
}

// A handler that raises is shown in a message box, and the dialog stays open.
TEST(Forms, AButtonWhoseHandlerRaisesDoesNotEndTheDialog) {
    test::MessageLog Log;
    TFormDialog Form(nullptr, Small);
    auto* Ok = Form.Control<TButton>("Ok");
    bool Raise = true;
    Ok->OnClick = [&](TComponent*) {
        if (Raise)
            throw std::runtime_error("cannot write");
    };
    test::WhenModal([&](QWidget*) {
        QtOf(Ok)->click();
        EXPECT_TRUE(QtOf(&Form)->isVisible()) << "left open";
        Raise = false;
        QtOf(Ok)->click();
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_EQ(Log.Texts, std::vector<std::string>{"cannot write"});
}

TEST(Forms, AControlAnchoredRightGrowsWithTheForm) {
    TFormDescription Window = Small;
    Window.BorderStyle = bsSizeable;
    TForm Form(nullptr, Window);
    Form.Show();
    QtOf(&Form)->resize(400, 200);
    EXPECT_EQ(QtOf(Form.Control<TEdit>("Box"))->geometry(), QRect(10, 50, 300, 21))
        << "90 from the right edge";
    EXPECT_EQ(QtOf(Form.Control<TButton>("Ok"))->geometry(), QRect(10, 10, 80, 25));
}

} // namespace
