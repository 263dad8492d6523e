// GetOpenFileNameW and GetSaveFileNameW, the filters and the default suffix
#include "forms/win32/FileDialog.h"

#include "forms/win32/Text.h"

#include <commdlg.h>
#include <vector>

namespace vexo::win32 {
namespace {

// "CSV files (*.csv)\0*.csv\0...\0\0": each name with its patterns, which Windows separates by
// ';' where the filters' patterns are separated by spaces ("*.png *.bmp").
std::wstring FilterList(const TFileDialog& Dialog) {
    std::wstring List;
    for (const auto& [Name, Pattern] : Dialog.Filters) {
        std::wstring Patterns = Utf16(Pattern);
        for (wchar_t& C : Patterns)
            if (C == L' ')
                C = L';';
        List += Utf16(Name) + L" (" + Utf16(Pattern) + L")";
        List += L'\0';
        List += Patterns;
        List += L'\0';
    }
    List += L'\0';
    return List;
}

} // namespace

std::optional<std::string> AskFileName(HWND Owner, const TFileDialog& Dialog) {
    // As long as the longest path the W calls take.
    std::vector<wchar_t> Path(32768, L'\0');
    const std::wstring Filters = FilterList(Dialog);
    const std::wstring Title = Utf16(Dialog.Caption);
    std::wstring Suffix = Utf16(Dialog.DefaultSuffix);
    if (!Suffix.empty() && Suffix.front() == L'.')
        Suffix.erase(0, 1);
    OPENFILENAMEW Ask{};
    Ask.lStructSize = sizeof Ask;
    Ask.hwndOwner = Owner; // disabled while the dialog shows, as under any modal dialog
    Ask.lpstrFilter = Dialog.Filters.empty() ? nullptr : Filters.c_str();
    Ask.nFilterIndex = 1;
    Ask.lpstrFile = Path.data();
    Ask.nMaxFile = static_cast<DWORD>(Path.size());
    Ask.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    Ask.lpstrDefExt = Suffix.empty() ? nullptr : Suffix.c_str();
    // The program's current folder stays where it was, whatever folder the person goes to.
    Ask.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                (Dialog.Save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL Chosen = Dialog.Save ? GetSaveFileNameW(&Ask) : GetOpenFileNameW(&Ask);
    if (!Chosen)
        return std::nullopt;
    return Utf8(Path.data());
}

} // namespace vexo::win32
