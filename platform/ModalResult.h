#pragma once
// How a modal dialog ended, as the forms, the dialogs and the port's dialog registry pass it on.

namespace vexo {

enum TModalResult : int {
    mrNone = 0,   // not ended: a button bound to it leaves the dialog open
    mrOk = 1,     // ended by a button that accepts
    mrCancel = 2, // every other way out, the close box and Esc among them
};

} // namespace vexo
