#pragma once
// The lines the list window's list box shows, top to bottom.

#include "ui/Main.h"

#include <QStringList>

inline QStringList ListLines(const TTermListBox* lb)
{
    QStringList out;
    for (int i = 0; i < lb->count(); ++i)
        out << lb->text(i);
    return out;
}
