// The placement component: restore on every showing, store when destroyed with its form.
#include "placement/KSavePos.h"

#include "GuiSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;

namespace {

class TestForm : public TFormWindow {
public:
    explicit TestForm(const char* FormName) : TFormWindow(nullptr) { Name = FormName; }
};

const char* const Placement = "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                              "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=0\r\n";

TEST(SavePos, FirstShowUsesTheDefaultsAndCloseAppendsFiveLines) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n");
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->Left(), 100);
    EXPECT_EQ(Form->Top(), 100);
    EXPECT_EQ(Form->Width(), 1024);
    EXPECT_EQ(Form->Height(), 768);
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n") << "restoring writes nothing";
    delete Form;
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nMAINFORMSTATE=0\r\nMAINFORMTOP=100\r\n"
                          "MAINFORMLEFT=100\r\nMAINFORMWIDTH=1024\r\nMAINFORMHEIGHT=768\r\n");
}

TEST(SavePos, RestoresStoredBoundsAndStoresMovedOnes) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->Left(), 30);
    EXPECT_EQ(Form->Top(), 40);
    EXPECT_EQ(Form->Width(), 500);
    EXPECT_EQ(Form->Height(), 300);
    Form->SetLeft(7);
    Form->SetWidth(640);
    delete Form;
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=7\r\nMAINFORMWIDTH=640\r\n"
                          "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=0\r\n");
}

TEST(SavePos, StateIsAppliedLastSoTheStoredBoundsComeBackOnRestore) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=2\r\n");
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->WindowState(), wsMaximized);
    Form->SetWindowState(wsNormal);
    EXPECT_EQ(Form->Left(), 30);
    EXPECT_EQ(Form->Width(), 500);
    delete Form;
}

TEST(SavePos, MaximisedCloseWritesOnlyTheState) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    Form->SetWindowState(wsMaximized);
    delete Form;
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=40\r\nMAINFORMLEFT=30\r\nMAINFORMWIDTH=500\r\n"
                          "MAINFORMHEIGHT=300\r\nMAINFORMSTATE=2\r\n");
}

TEST(SavePos, OddStoredStatesGiveANormalWindow) {
    for (const char* State : {"7", "258", "-1", "x"}) {
        test::ScopedConfigHome Home;
        Home.SetIni(std::string("[DEFAULT]\r\nMAINFORMSTATE=") + State + "\r\n");
        auto* Form = new TestForm("MainForm");
        new TSavePos(Form);
        Form->show();
        EXPECT_EQ(Form->WindowState(), State == std::string("258") ? wsMaximized : wsNormal) << State;
        delete Form;
    }
}

TEST(SavePos, FormsOwnHandlerRunsFirstWithTheSameSender) {
    test::ScopedConfigHome Home;
    Home.SetIni(Placement);
    auto* Form = new TestForm("MainForm");
    TComponent* SeenSender = nullptr;
    int SeenLeft = -1;
    Form->OnShow = [&](TComponent* Sender) {
        SeenSender = Sender;
        SeenLeft = Form->Left();
    };
    auto* Pos = new TSavePos(Form);
    EXPECT_TRUE(Pos->OldOnShow);
    Form->show();
    EXPECT_EQ(SeenSender, Form);
    EXPECT_NE(SeenLeft, 30) << "the form's handler must run before the restore";
    EXPECT_EQ(Form->Left(), 30);
    // Showing again restores again.
    Form->hide();
    Form->SetLeft(200);
    Form->show();
    EXPECT_EQ(Form->Left(), 30);
    delete Form;
}

TEST(SavePos, NamelessFormUsesBareKeys) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nLEFT=33\r\n");
    auto* Form = new TestForm("");
    new TSavePos(Form);
    Form->show();
    EXPECT_EQ(Form->Left(), 33);
    delete Form;
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nLEFT=33\r\nSTATE=0\r\nTOP=100\r\nWIDTH=1024\r\nHEIGHT=768\r\n");
}

TEST(SavePos, WithoutAFormOwnerItIsInert) {
    test::ScopedConfigHome Home;
    delete new TSavePos(nullptr);
    TComponent NotAForm(nullptr);
    auto* Pos = new TSavePos(&NotAForm);
    EXPECT_EQ(Pos->Form, nullptr);
    delete Pos;
    EXPECT_FALSE(Home.IniExists());
}

TEST(SavePos, UnreadableSettingsAtCloseAreReportedNotThrown) {
    test::ScopedConfigHome Home;
    test::MessageLog Log;
    auto* Form = new TestForm("MainForm");
    new TSavePos(Form);
    Form->show();
    // A settings file that cannot be read makes the store raise; the destructor shows it once.
    ASSERT_EQ(symlink(Home.IniPath().c_str(), Home.IniPath().c_str()), 0);
    EXPECT_NO_THROW(delete Form);
    ASSERT_EQ(Log.Texts.size(), 1u);
    EXPECT_NE(Log.Texts[0].find(Home.IniPath()), std::string::npos) << Log.Texts[0];
}

} // namespace
