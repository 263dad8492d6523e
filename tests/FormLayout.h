#pragma once
// What of a form's layout a person would see as broken, from the controls' boxes alone (free of
// any toolkit, so that every widget set's form can be held to it): two controls over each other,
// a control across the edge of a group box or under its caption, a control out of the client
// area. One line each, naming the controls.
#include "forms/Controls.h"

#include <string>
#include <vector>

namespace vexo::test {

// The room a group box's caption takes at its top, and its frame at the other sides.
constexpr int GroupCaptionRoom = 16, GroupFrameRoom = 2;

inline std::string BoxText(const TBounds& B) {
    return std::to_string(B.Left) + "," + std::to_string(B.Top) + " " + std::to_string(B.Width) + "x" +
           std::to_string(B.Height);
}

inline bool Intersect(const TBounds& A, const TBounds& B) {
    return A.Width > 0 && A.Height > 0 && B.Width > 0 && B.Height > 0 && A.Left < B.Left + B.Width &&
           B.Left < A.Left + A.Width && A.Top < B.Top + B.Height && B.Top < A.Top + A.Height;
}

inline bool Inside(const TBounds& Inner, const TBounds& Outer) {
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top &&
           Inner.Left + Inner.Width <= Outer.Left + Outer.Width &&
           Inner.Top + Inner.Height <= Outer.Top + Outer.Height;
}

inline std::vector<std::string> LayoutFaults(const TForm& Form, int ClientWidth, int ClientHeight) {
    std::vector<std::string> Faults;
    std::vector<const TControl*> Shown;
    for (const TControl* C : Form.Controls())
        if (C->Visible() && C->Bounds().Width > 0 && C->Bounds().Height > 0)
            Shown.push_back(C);
    const auto Named = [](const TControl* C) { return C->Name + " (" + BoxText(C->Bounds()) + ")"; };
    for (const TControl* C : Shown)
        if (!Inside(C->Bounds(), {0, 0, ClientWidth, ClientHeight}))
            Faults.push_back(Named(C) + " out of the client area");
    for (size_t I = 0; I < Shown.size(); ++I) {
        for (size_t J = I + 1; J < Shown.size(); ++J) {
            const TControl* A = Shown[I];
            const TControl* B = Shown[J];
            if (!Intersect(A->Bounds(), B->Bounds()))
                continue;
            const bool GroupA = A->Kind() == ckGroupBox, GroupB = B->Kind() == ckGroupBox;
            if (GroupA == GroupB) {
                Faults.push_back(Named(A) + " overlaps " + Named(B));
                continue;
            }
            const TControl* Group = GroupA ? A : B;
            const TControl* Inner = GroupA ? B : A;
            const TBounds G = Group->Bounds();
            const TBounds Room{G.Left + GroupFrameRoom, G.Top + GroupCaptionRoom,
                               G.Width - 2 * GroupFrameRoom, G.Height - GroupCaptionRoom - GroupFrameRoom};
            if (!Inside(Inner->Bounds(), Room))
                Faults.push_back(Named(Inner) + " crosses the frame or caption of " + Named(Group));
        }
    }
    return Faults;
}

} // namespace vexo::test
