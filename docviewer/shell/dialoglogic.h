#pragma once
// The logic side of a shell dialog: the window shows widget() and hears done(bool) from it.
class QWidget;

class DialogLogic {
public:
    virtual ~DialogLogic() = default;
    virtual QWidget *widget() = 0;
    // True when the dialog wrote its own answer into the answer cell (a choice among entries);
    // the window then leaves that answer as it is.
    virtual bool answerStored() const { return false; }
};
