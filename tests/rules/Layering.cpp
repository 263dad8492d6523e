/*
 * Checks the include lines of a source tree against a table of which folder may include which.
 * ParseTable turns the text into sets, then CheckLayering walks the tree, maps each source and
 * each include's target to a folder with FolderOf, and looks the edge up. Problems are gathered as
 * text and the run goes on, so one run names them together: table errors first, then sources in
 * path order, then listed faults that no include used.
 */
#include "tests/rules/Layering.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace vexo::rules {
namespace {

// The keys of Allowed are also the list of declared folders, so a folder that may include nothing
// still needs its line. Faults is keyed by the including folder, then the included one.
struct TTable {
    std::map<std::string, std::set<std::string>> Allowed; // folder -> folders it may include
    std::set<std::string> Generated;
    std::set<std::string> ToolkitFree; // folders whose sources include no GUI toolkit's header
    std::map<std::pair<std::string, std::string>, std::string> Faults; // edge -> why it is still there
};

std::vector<std::string> Words(const std::string& Line) {
    std::istringstream In(Line);
    std::vector<std::string> Out;
    for (std::string W; In >> W;)
        Out.push_back(W);
    return Out;
}

// A line that cannot be read is added to Errors and skipped, so the rest of the table still
// counts.
TTable ParseTable(const std::string& Text, std::vector<std::string>& Errors) {
    TTable T;
    std::istringstream In(Text);
    std::vector<std::pair<int, std::string>> Named; // every folder a line names, to check it is declared
    int No = 0;
    for (std::string Line; std::getline(In, Line);) {
        ++No;
        // Without a '#', find gives npos and substr keeps the whole line.
        Line = Line.substr(0, Line.find('#'));
        const auto W = Words(Line);
        if (W.empty())
            continue;
        const std::string Where = "table:" + std::to_string(No) + ": ";
        if (W[0] == "generated" && W.size() == 2) {
            T.Generated.insert(W[1]);
        } else if (W[0] == "toolkit-free" && W.size() >= 2) {
            for (size_t I = 1; I < W.size(); ++I) {
                T.ToolkitFree.insert(W[I]);
                Named.emplace_back(No, W[I]);
            }
        } else if (W[0] == "fault" && W.size() >= 4 && W[2] == "->") {
            // The reason starts at the fifth word: "fault bench -> tests borrowed peers" stores
            // "borrowed peers" under {bench, tests}.
            std::string Why;
            for (size_t I = 4; I < W.size(); ++I)
                Why += (I > 4 ? " " : "") + W[I];
            T.Faults[{W[1], W[3]}] = Why.empty() ? "no reason given" : Why;
            Named.emplace_back(No, W[1]);
            Named.emplace_back(No, W[3]);
        } else if (W[0].size() > 1 && W[0].back() == ':') {
            const std::string From = W[0].substr(0, W[0].size() - 1);
            if (T.Allowed.count(From))
                Errors.push_back(Where + From + "/ has a line already");
            // After a repeated line has been reported, its folders still join those of the first.
            auto& To = T.Allowed[From];
            for (size_t I = 1; I < W.size(); ++I) {
                To.insert(W[I]);
                Named.emplace_back(No, W[I]);
            }
        } else {
            Errors.push_back(Where +
                             "neither \"folder: folders\", \"generated folder\", \"toolkit-free folders\" "
                             "nor \"fault a -> b why\"");
        }
    }
    // Done after the loop, so that a line may name a folder declared further down.
    for (const auto& [Line, Name] : Named)
        if (!T.Allowed.count(Name) && !T.Generated.count(Name))
            Errors.push_back("table:" + std::to_string(Line) + ": " + Name + "/ has no line of its own");
    return T;
}

bool IsSource(const fs::path& P) {
    static const std::set<std::string> Extensions{".c", ".cc", ".cpp", ".h", ".hpp"};
    return Extensions.count(P.extension().string()) > 0;
}

// Build trees (any folder CMake configured) and hidden folders hold no sources of ours.
bool IsSkipped(const fs::path& Dir) {
    const std::string Name = Dir.filename().string();
    return (!Name.empty() && Name[0] == '.') || fs::exists(Dir / "CMakeCache.txt");
}

// Works on the text of the path alone and follows no links: "port/../dialogs/DUDP.h" becomes
// "dialogs/DUDP.h". Root must be normalized already, as CheckLayering makes it.
std::string Relative(const fs::path& P, const fs::path& Root) {
    return P.lexically_normal().lexically_relative(Root).generic_string();
}

// A path that leaves the root starts with "..", and one that cannot be made relative is empty.
bool Inside(const std::string& Rel) {
    return !Rel.empty() && Rel != "." && Rel.rfind("..", 0) != 0;
}

// The folder of the table that holds Rel: the longest one that is a prefix of its path. Sources
// live only in folders of the tree; an include may also name one the build writes.
std::string FolderOf(const std::string& Rel, const TTable& T, bool OrGenerated) {
    std::string Best;
    auto Consider = [&](const std::string& F) {
        // The added slash keeps "port" from matching "portable/x.h". For "platform/forms/Forms.h"
        // both "platform" and "platform/forms" match, and the longer wins. The result stays empty
        // when nothing matches.
        if (Rel.rfind(F + "/", 0) == 0 && F.size() > Best.size())
            Best = F;
    };
    for (const auto& Entry : T.Allowed)
        Consider(Entry.first);
    if (OrGenerated)
        for (const auto& G : T.Generated)
            Consider(G);
    return Best;
}

// A header of a GUI toolkit or of the window system under one: Qt's (<QLabel>, <QtWidgets/...>,
// <qnamespace.h>, uic's ui_*.h), Win32's user interface, X's.
bool IsToolkitHeader(const std::string& Written, bool Quoted) {
    static const std::regex Qt(R"(^(Q[A-Z]\w*|Qt\w*(/.*)?|q\w+\.h|xcb/.*|X11/.*|gtk/.*|gdk/.*)$)");
    static const std::regex Win32(
        R"(^(windows|windowsx|winuser|wingdi|commctrl|commdlg|shellapi|uxtheme|dwmapi|shlobj|ole2|richedit)\.h$)",
        std::regex::icase);
    static const std::regex Ui(R"(^ui_\w+\.h$)");
    // In quotes only uic's headers count. In angle brackets Qt's names are matched with case, so
    // <QLabel> is caught and <queue> is not, while Win32's ignore it, so <Windows.h> is caught
    // too.
    if (Quoted)
        return std::regex_match(Written, Ui);
    return std::regex_match(Written, Qt) || std::regex_match(Written, Win32);
}

} // namespace

TLayeringReport CheckLayering(const fs::path& RootIn, const std::string& TableText) {
    TLayeringReport R;
    const TTable T = ParseTable(TableText, R.Violations);
    const fs::path Root = fs::absolute(RootIn).lexically_normal();

    for (const auto& Entry : T.Allowed)
        if (!fs::is_directory(Root / Entry.first))
            R.Violations.push_back("table: " + Entry.first + "/ is no folder of the tree");

    std::vector<fs::path> Sources;
    for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
        // The iterator must be told before it moves on, or it would already be inside the folder.
        if (It->is_directory() && IsSkipped(It->path()))
            It.disable_recursion_pending();
        else if (It->is_regular_file() && IsSource(It->path()))
            Sources.push_back(It->path());
    }
    // Directory order is not fixed; sorting keeps the report the same from run to run.
    std::sort(Sources.begin(), Sources.end());

    std::set<std::pair<std::string, std::string>> FaultsSeen;
    // Anchored at the line's start, so an include behind "//" does not match. The first group
    // holds the opening mark, the second the path.
    static const std::regex Include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    for (const auto& Source : Sources) {
        ++R.Files;
        const std::string File = Relative(Source, Root);
        const std::string From = FolderOf(File, T, false);
        // Without a folder there is no line of the table to judge its includes by, so they are not
        // read, though the file is counted.
        if (From.empty()) {
            R.Violations.push_back(File + " is in no folder of the table");
            continue;
        }
        std::ifstream In(Source);
        int No = 0;
        for (std::string Line; std::getline(In, Line);) {
            ++No;
            std::smatch M;
            if (!std::regex_search(Line, M, Include))
                continue;
            const bool Quoted = M[1] == "\"";
            const std::string Written = M[2];
            // Must come before the search for the target: an installed toolkit header is not found
            // in the tree and would be passed over below as a library's. The include is then
            // reported once, under this rule only.
            if (T.ToolkitFree.count(From) && IsToolkitHeader(Written, Quoted)) {
                R.Violations.push_back(File + ":" + std::to_string(No) + " includes " + Written +
                                       ", a GUI toolkit's header, which " + From +
                                       "/ may not: its code runs on every widget set");
                continue;
            }
            // As the compiler looks: beside the including file (quoted only), then from the root.
            std::string Target;
            // For "ui_Form.h", dropping "ui_" and ".h" leaves "Form", and a Form.ui beside the
            // source puts the header in the source's own folder. The length test keeps the
            // subtraction from wrapping on shorter names.
            if (Quoted && fs::exists(Source.parent_path() / Written))
                Target = Relative(Source.parent_path() / Written, Root);
            else if (fs::exists(Root / Written))
                Target = Relative(Root / Written, Root);
            else if (Written.rfind("ui_", 0) == 0 && Written.size() > 5 &&
                     fs::exists(Source.parent_path() / (Written.substr(3, Written.size() - 5) + ".ui")))
                Target = Relative(Source.parent_path() / Written, Root); // uic's header of a form beside it
            else if (Quoted)
                Target = Written; // a generated header, or nothing at all
            else
                continue; // the system's or a library's header
            const std::string At = File + ":" + std::to_string(No) + " includes " + Written;
            // An empty To means the target lies outside the root or in no known folder. The
            // branches below then tell a file that exists in an unlisted folder from one that is
            // not there.
            const std::string To = Inside(Target) ? FolderOf(Target, T, true) : "";
            if (To.empty() && Inside(Target) && fs::exists(Root / Target)) {
                R.Violations.push_back(At + ", which is in no folder of the table");
            } else if (To.empty()) {
                R.Violations.push_back(At + ", which is no file of the tree or of the build");
            } else if (To != From && !T.Allowed.at(From).count(To)) {
                // From came from FolderOf without generated folders, so it is a key of Allowed and
                // the at() above finds it. A listed fault moves the edge to Tolerated and is
                // marked as seen, which keeps its line from being reported as mended.
                const auto Fault = T.Faults.find({From, To});
                if (Fault != T.Faults.end()) {
                    R.Tolerated.push_back(At + " (" + Fault->second + ")");
                    FaultsSeen.insert(Fault->first);
                } else {
                    R.Violations.push_back(At + ", which " + From + "/ may not");
                }
            }
        }
    }
    // A fault nobody commits any more is mended: its line would only hide the next one.
    for (const auto& Fault : T.Faults)
        if (!FaultsSeen.count(Fault.first))
            R.Violations.push_back("table: fault " + Fault.first.first + " -> " + Fault.first.second +
                                   " is mended; remove its line");
    return R;
}

} // namespace vexo::rules
