#pragma once
// What an input method's interface asks of its panel besides being a widget.
#include <QString>

class QWidget;

class IM_Panel {
public:
    virtual ~IM_Panel() = default;
    virtual QWidget *panelWidget() = 0;
    virtual void resetState() = 0;
    // A word-completion answer for the panel to offer; panels without completion ignore it.
    virtual void receiveCompletionResults(const QString &) {}
};
