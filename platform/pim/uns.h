#pragma once
// Missed-event notices (the status screen's list of things the user missed). Items are kept in
// the settings file "uns_items"; each gets a number by which it is withdrawn.
#include <QList>
#include <QString>

struct UNS_Item {
    int eventKind = 0;          // 5: e-mail
    QString appUuid;            // the application that posted it
    QString text;
    QString icon;
    QString file;               // a file the notice refers to, or empty
    int posterNo = -1;          // the poster's own number for the notice (-1: none of its own)
};

// Posts a notice; itemNo receives its number. 0, or -1 when it could not be stored.
int UNS_AddItem(const UNS_Item &item, int *itemNo = nullptr);
// Withdraws a notice; 0, or -1 for an unknown number.
int UNS_RemoveItem(int itemNo);
// Withdraws every notice of the kind that the application posted under its own number posterNo
// (-1 included); 0, or -1 when none was found or the list could not be written.
int UNS_RemoveItem(int eventKind, int posterNo, const QString &appUuid);
// The notices posted and not withdrawn, oldest first.
QList<UNS_Item> UNS_ListItems(QList<int> *numbers = nullptr);
