#pragma once
// Answers for modal dialogs and menus in headless runs. A test queues answers; every modal exec()
// of the frame (dialogs, message boxes, pop-up menus) takes the next one instead of waiting for a
// user, and records what it showed so the test can check it.
#include <QString>
#include <QStringList>

class UiScript {
public:
    static void push(int answer);
    // True and the next answer when one is queued.
    static bool take(int &answer);
    // True and the next answer when one is queued; it stays queued.
    static bool peek(int &answer);
    static int pending();
    static void clear();

    // What the modal UI showed, one line each ("ZMessageBox: text", "QPopupMenu: item;item").
    static void record(const QString &line);
    static QStringList shown();

    // True when no real user can answer (offscreen platform) and nothing is queued: exec() then
    // answers at once with its rejecting value instead of blocking for ever.
    static bool headless();
};
