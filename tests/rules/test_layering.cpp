// The layering check on small trees of its own: what it lets through, what it names and how.
#include "tests/rules/Layering.h"

#include "tests/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using vexo::rules::CheckLayering;
using vexo::test::TempDir;

namespace {

// One small tree and the exact messages it must give. Files come on top of the shared Tree, and
// one with the same path replaces the shared one. An empty Violations means that the check must
// find nothing at all.
struct LayeringCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Files; // path -> contents
    std::vector<const char*> Violations;
};

// GoogleTest finds this by its argument's type and shows the case's name in a failure instead of
// the structure's bytes.
void PrintTo(const LayeringCase& C, std::ostream* Os) {
    *Os << C.Name;
}

// Three layers and a folder beside them, as the real table has them.
constexpr const char* Table = "dialogs: port platform platform/forms\n"
                              "port: platform # comments are not folders\n"
                              "platform:\n"
                              "platform/forms: platform\n"
                              "tests: dialogs port platform vexo\n"
                              "generated vexo\n"
                              "toolkit-free dialogs\n";

// The folders of the table, each with one header, so that includes have something to find.
const std::vector<std::pair<const char*, const char*>> Tree = {
    {"dialogs/DUDP.h", ""},         {"port/KCOMPort.h", ""}, {"platform/Ticks.h", ""},
    {"platform/forms/Forms.h", ""}, {"tests/Support.h", ""},
};

// Holds no state: each case builds its tree in a temporary folder of its own, so none sees
// another's files.
class Layering : public ::testing::TestWithParam<LayeringCase> {};

// Tree is written first because the table's five folders must exist; a missing one would add a
// violation to each case. Its headers are empty, so they include nothing themselves. The generated
// folder "vexo" is deliberately not among them, since it needs no place on disk.
TEST_P(Layering, NamesEachForbiddenInclude) {
    TempDir Root;
    for (const auto& Files : {Tree, GetParam().Files})
        for (const auto& [Path, Text] : Files) {
            // WriteFile makes no folders, so the parent has to be there first.
            std::filesystem::create_directories(std::filesystem::path(Root / Path).parent_path());
            vexo::test::WriteFile(Root / Path, Text);
        }
    const auto R = CheckLayering(Root.Path(), Table);
    // Compares the whole list in order, so an extra, missing or misplaced message fails the case.
    // Sources are reported by sorted path and, within a file, by line.
    EXPECT_EQ(R.Violations,
              std::vector<std::string>(GetParam().Violations.begin(), GetParam().Violations.end()));
    // The shared table lists no faults, so nothing may be let through as one.
    EXPECT_TRUE(R.Tolerated.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Layering,
    ::testing::Values(
        LayeringCase{"downward_edges_and_the_own_folder_pass",
                     {{"dialogs/DUDP.cpp", "#include \"dialogs/DUDP.h\"\n#include \"port/KCOMPort.h\"\n"
                                           "#include \"platform/forms/Forms.h\"\n#include \"DUDP.h\"\n"}},
                     {}},
        LayeringCase{"an_upward_edge_is_named_with_its_line",
                     {{"port/KCOMPort.cpp", "// The link.\n#include \"port/KCOMPort.h\"\n\n"
                                            "#include \"dialogs/DUDP.h\"\n#include <string>\n"}},
                     {"port/KCOMPort.cpp:4 includes dialogs/DUDP.h, which port/ may not"}},
        LayeringCase{"a_relative_path_is_followed",
                     {{"port/KCOMPort.cpp", "#include \"../dialogs/DUDP.h\"\n"}},
                     {"port/KCOMPort.cpp:1 includes ../dialogs/DUDP.h, which port/ may not"}},
        LayeringCase{"angle_brackets_do_not_hide_a_folder_of_the_tree",
                     {{"port/KCOMPort.cpp", "#  include <dialogs/DUDP.h>\n#include <vector>\n"}},
                     {"port/KCOMPort.cpp:1 includes dialogs/DUDP.h, which port/ may not"}},
        LayeringCase{
            "a_subfolder_is_a_folder_of_its_own",
            {{"platform/Ticks.cpp", "#include \"platform/Ticks.h\"\n#include \"platform/forms/Forms.h\"\n"}},
            {"platform/Ticks.cpp:2 includes platform/forms/Forms.h, which platform/ may not"}},
        LayeringCase{
            "generated_headers_are_known",
            {{"tests/Form.ui", ""}, {"tests/t.cpp", "#include \"vexo/Version.h\"\n#include \"ui_Form.h\"\n"}},
            {}},
        LayeringCase{"an_include_of_nothing_is_named",
                     {{"tests/t.cpp", "#include \"nowhere/Gone.h\"\n#include \"ui_NoForm.h\"\n"}},
                     {"tests/t.cpp:1 includes nowhere/Gone.h, which is no file of the tree or of the build",
                      "tests/t.cpp:2 includes ui_NoForm.h, which is no file of the tree or of the build"}},
        LayeringCase{"a_folder_outside_the_table_is_named",
                     {{"misc/x.h", ""}, {"tests/t.cpp", "#include \"misc/x.h\"\n"}},
                     {"misc/x.h is in no folder of the table",
                      "tests/t.cpp:1 includes misc/x.h, which is in no folder of the table"}},
        LayeringCase{
            "a_toolkit_free_folder_includes_no_toolkit",
            {{"dialogs/DUDP.cpp", "#include <QLabel>\n#include <QtWidgets/QLabel>\n#include <queue>\n"
                                  "#include <Windows.h>\n#include <commctrl.h>\n#include \"ui_DUDP.h\"\n"
                                  "#include <qnamespace.h>\n#include <xcb/xcb.h>\n#include <string>\n"},
             {"port/KCOMPort.cpp", "#include <windows.h>\n"},
             {"tests/t.cpp", "#include <QLabel>\n"}},
            {"dialogs/DUDP.cpp:1 includes QLabel, a GUI toolkit's header, which dialogs/ may not: its code "
             "runs on every widget set",
             "dialogs/DUDP.cpp:2 includes QtWidgets/QLabel, a GUI toolkit's header, which dialogs/ may "
             "not: its code runs on every widget set",
             "dialogs/DUDP.cpp:4 includes Windows.h, a GUI toolkit's header, which dialogs/ may not: its "
             "code runs on every widget set",
             "dialogs/DUDP.cpp:5 includes commctrl.h, a GUI toolkit's header, which dialogs/ may not: its "
             "code runs on every widget set",
             "dialogs/DUDP.cpp:6 includes ui_DUDP.h, a GUI toolkit's header, which dialogs/ may not: its "
             "code runs on every widget set",
             "dialogs/DUDP.cpp:7 includes qnamespace.h, a GUI toolkit's header, which dialogs/ may not: its "
             "code runs on every widget set",
             "dialogs/DUDP.cpp:8 includes xcb/xcb.h, a GUI toolkit's header, which dialogs/ may not: its "
             "code runs on every widget set"}},
        LayeringCase{"commented_includes_and_build_trees_are_not_read",
                     {{"port/a.cpp", "// #include \"dialogs/DUDP.h\"\n"},
                      {"build/sanitize/CMakeCache.txt", ""},
                      {"build/sanitize/x.cpp", "#include \"dialogs/DUDP.h\"\n"},
                      {".hidden/x.cpp", "#include \"dialogs/DUDP.h\"\n"}},
                     {}}));

TEST(LayeringTable, NamesLinesItCannotRead) {
    TempDir Root;
    // With port/ on disk, the table's text is the only thing left to complain about.
    std::filesystem::create_directories(Root / "port");
    const auto R = CheckLayering(Root.Path(), "port: platform\nport: settings\nport -> settings\n");
    EXPECT_EQ(R.Violations,
              (std::vector<std::string>{
                  "table:2: port/ has a line already",
                  "table:3: neither \"folder: folders\", \"generated folder\", \"toolkit-free folders\" nor "
                  "\"fault a -> b why\"",
                  "table:1: platform/ has no line of its own",
                  "table:2: settings/ has no line of its own",
              }));
}

// The line itself is well formed, a folder that may include nothing, but the temporary folder is
// empty. With no sources to read, this message must be the only one.
TEST(LayeringTable, NamesAFolderThatIsGone) {
    TempDir Root;
    const auto R = CheckLayering(Root.Path(), "forms:\n");
    EXPECT_EQ(R.Violations, std::vector<std::string>{"table: forms/ is no folder of the tree"});
}

TEST(LayeringTable, LetsAListedFaultPassAndReportsIt) {
    TempDir Root;
    std::filesystem::create_directories(Root / "bench");
    std::filesystem::create_directories(Root / "tests");
    vexo::test::WriteFile(Root / "tests/Support.h", "");
    vexo::test::WriteFile(Root / "bench/b.cpp", "#include \"tests/Support.h\"\n");
    // Both folders are declared and exist, and bench may include nothing, so the include would be
    // a violation without the fault line. Using the fault also marks it as seen, so no message
    // about a mended fault may appear and Violations must be empty.
    const auto R = CheckLayering(Root.Path(), "bench:\ntests:\nfault bench -> tests borrowed peers\n");
    EXPECT_TRUE(R.Violations.empty());
    // The text in brackets is the reason from the table, its words joined again by single spaces.
    EXPECT_EQ(R.Tolerated,
              std::vector<std::string>{"bench/b.cpp:1 includes tests/Support.h (borrowed peers)"});
}

// The same table as in the test before, but with no source that includes tests/ from bench/. The
// edge is never met, so the fault line itself becomes the violation, and a table cannot keep an
// exception that is no longer used.
TEST(LayeringTable, NamesAFaultThatIsMended) {
    TempDir Root;
    std::filesystem::create_directories(Root / "bench");
    std::filesystem::create_directories(Root / "tests");
    const auto R = CheckLayering(Root.Path(), "bench:\ntests:\nfault bench -> tests borrowed peers\n");
    EXPECT_EQ(R.Violations,
              std::vector<std::string>{"table: fault bench -> tests is mended; remove its line"});
}

} // namespace
