#pragma once
// TSavePos: dropped on a form, it restores the form's position, size and state each time the
// form is shown and stores them when it is destroyed with the form.
#include "forms/Controls.h"

#include <string>

namespace vexo {

class TSavePos : public TComponent {
public:
    explicit TSavePos(TComponent* AOwner);
    ~TSavePos() override;

    TForm* Form;            // none: the component is inert
    TNotifyEvent OldOnShow; // the form's handler it chained in front of
    // The settings file it keeps the placement in; empty: the program's own (GetIniFileName).
    std::string IniFileName;

    void FormShowHook(TComponent* Sender);
};

} // namespace vexo
