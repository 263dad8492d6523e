// The message boundary: what reaches the message box while a program starts and closes.
#include "platform/Messages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vexo;

namespace {

// One step: a message told while the program is unattended (starting, closing) or not.
struct Step {
    bool Unattended;
    const char* Text;
};
struct Row {
    const char* Name;
    std::vector<Step> Steps;
    std::vector<std::string> Shown;
};
void PrintTo(const Row& R, std::ostream* Os) {
    *Os << R.Name;
}

class UnattendedMessages : public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override {
        SetUnattended(false);
        SetMessageHandler(nullptr);
    }
};

TEST_P(UnattendedMessages, AreToldOnceEach) {
    // The texts remembered last for the process: each row's are its own.
    const std::string Prefix = std::string(GetParam().Name) + ": ";
    std::vector<std::string> Shown;
    SetMessageHandler([&](const std::string& T) { Shown.push_back(T.substr(Prefix.size())); });
    for (const Step& S : GetParam().Steps) {
        SetUnattended(S.Unattended);
        ShowMessage(Prefix + S.Text);
    }
    EXPECT_EQ(Shown, GetParam().Shown);
}

const Step StartUp{true, "cannot read"}, Close{true, "cannot read"}, Clicked{false, "cannot read"};

INSTANTIATE_TEST_SUITE_P(
    Rows, UnattendedMessages,
    ::testing::Values(
        // The window: the port's read while it is built, its open when shown, the placement.
        Row{"OneFileFiveReads", {StartUp, StartUp, StartUp, StartUp, StartUp}, {"cannot read"}},
        Row{"TheCloseRepeatsTheStartUp", {StartUp, Clicked, Close}, {"cannot read", "cannot read"}},
        Row{"EachClickIsAnswered", {Clicked, Clicked}, {"cannot read", "cannot read"}},
        Row{"AClickDoesNotSilenceTheClose", {Clicked, Close, Close}, {"cannot read", "cannot read"}},
        Row{"OtherTextsAreShownToo",
            {StartUp, {true, "other"}, StartUp, {true, "other"}},
            {"cannot read", "other"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
