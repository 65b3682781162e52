#pragma once
// UTIL_Graph: the platform's small pixmap effects for pressed and disabled keys.
#include <QPixmap>

class UTIL_Graph {
public:
    // Turns the pixmap into its colour negative in place.
    static void drawNegativeColorPixmap(QPixmap &pixmap);
    // Turns the pixmap into the greyed, faded look of a disabled control in place.
    static void createDisabledPixmap(QPixmap &pixmap);
};
