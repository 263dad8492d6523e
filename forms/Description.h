#pragma once
// A form as its description gives it: the form's own properties and its controls, in the order
// in which they are created, with the numbers of the form designer (pixels of the client area,
// tab order, the sliders' and radio groups' properties). Plain data, written once per form in the
// form's unit and read by every widget set, which builds the form from it at run time; no
// toolkit's resource file holds a second copy of these numbers.
//
// What each field means to a widget set:
// - Left, Top, Width, Height of a control: its box in the client area. A bevel of shape
//   bsTopLine is drawn as a line along the top edge of that box.
// - TabOrder: the control's place among the tab stops (0 first); -1: no tab stop (labels,
//   bevels). A radio group is one tab stop, entered on its checked item.
// - Anchors: akRight keeps the distance between the control's right edge and the client
//   area's right edge as the form is resized (the control grows with the form).
// - AutoSize (labels): the label is as large as its text, in the form's font, whenever the
//   text is set (the numbers given are the designer's, for a font that may not be at hand).
// - The form's Width and Height are the designer's outer frame; ClientWidth and ClientHeight are
//   the client area the controls are laid out in, which the widget set gives the window. Left
//   and Top take no effect: a sizeable window is placed by its placement component, a dialog is
//   centred on the screen when shown.
// - FontName and FontHeight: the form's font by name, at a character height of FontHeight
//   pixels, for the form and every control on it.
// - Anchors: akLeft and akRight both: the control grows and shrinks with the form's width; akRight
//   alone: it keeps its width and its distance to the right edge (it moves); neither: it stays.
//   akTop and akBottom likewise for the height and the bottom edge.
// - Hint: the tool tip. TextHint (edit boxes): the grey text an empty box shows.
// - FocusControl (labels): the control the label's access key puts the focus in.
// - ShortCut (buttons): a key that clicks the button wherever the focus is in its form, as
//   "Ctrl+O" (Ctrl, Shift, Alt joined by "+" before one letter or digit).
#include "platform/ModalResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexo {

enum TControlKind : uint8_t {
    ckLabel,      // a caption
    ckButton,     // a push button: Caption, ModalResult, Default, Cancel
    ckEdit,       // a single-line edit box: Text
    ckTrackBar,   // a horizontal slider: Min .. TickMarks
    ckRadioGroup, // a captioned box of radio items in one column: Caption, Items, ItemIndex
    ckComboBox,   // an editable drop-down combo box: Text, Items
    ckBevel,      // a separator line: Shape
    ckCheckBox,   // a check box: Caption, Checked
    ckSpinBox,    // a number box with up and down arrows: Min, Max, Position, LineSize, Suffix
    ckGroupBox,   // a captioned frame drawn around the controls that lie inside its box
    ckPaintBox,   // a control drawn by its form (forms/Canvas.h), with the mouse and keys given to it
};

enum TAnchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

enum TBevelShape : uint8_t { bsTopLine };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TComboStyle : uint8_t {
    csDropDown,     // an edit field with a list to choose from: Text is what is typed
    csDropDownList, // a choice of the list only: ItemIndex
};
enum TTickMarks : uint8_t { tmBottomRight, tmTopLeft, tmBoth };
enum TBorderStyle : uint8_t {
    bsSizeable, // an ordinary window: resizable, with minimise and maximise boxes
    bsDialog,   // a fixed dialog frame, a close box only; the form can be shown modally
};

struct TControlDescription {
    TControlKind Kind = ckLabel;
    std::string Name{};
    std::string Caption{}; // labels, buttons, radio groups; "&" marks the access key
    std::string Text{};    // edit boxes and combo boxes
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int TabOrder = -1;
    TAnchors Anchors = akLeft | akTop;
    bool AutoSize = false;                // labels
    TAlignment Alignment = taLeftJustify; // labels: the text within the box
    std::string FocusControl{};           // labels
    std::string Hint{};
    std::string TextHint{}; // edit boxes
    bool Visible = true;
    // Buttons: the result a click ends a modal form with (mrNone: it stays open); Default: Enter
    // presses it where the focused control is no button; Cancel: Esc presses it.
    TModalResult ModalResult = mrNone;
    bool Default = false;
    bool Cancel = false;
    // Toggle: the button stays down when clicked, and up at the next click (Checked: down).
    bool Toggle = false;
    std::string ShortCut{};
    // Check boxes and toggle buttons.
    bool Checked = false;
    // Sliders and spin boxes (LineSize: one step of the arrows; Suffix: shown after the number,
    // as " ms").
    int Min = 0, Max = 10, Position = 0;
    std::string Suffix{};
    int Frequency = 1; // a tick mark every Frequency units
    int LineSize = 1;  // arrow keys
    int PageSize = 2;  // page keys, clicks in the track
    TTickMarks TickMarks = tmBottomRight;
    int ThumbLength = 20;
    // Radio groups (the items) and combo boxes (the list).
    std::vector<std::string> Items{};
    int ItemIndex = -1; // radio groups and csDropDownList combo boxes: -1 none
    TComboStyle Style = csDropDown;
    TBevelShape Shape = bsTopLine;
};

struct TFormDescription {
    std::string Name{};
    std::string Caption{};
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int ClientWidth = 0, ClientHeight = 0;
    // A sizeable form: the smallest client area the person may size the window to (0: no
    // limit), where its controls still have their room; TForm::SmallestSize tells it.
    int MinClientWidth = 0, MinClientHeight = 0;
    TBorderStyle BorderStyle = bsSizeable;
    std::string FontName{};
    int FontHeight = 13;
    std::vector<TControlDescription> Controls{};
};

} // namespace vexo
