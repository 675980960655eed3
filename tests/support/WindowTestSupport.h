#pragma once
// Small helpers the window tests share: where a control stands, which boxes
// were shown, and typing as the user does.

#include "support/ScriptedDialog.h"

#include <QLineEdit>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>

// A control's place on its parent: left, top, width, height.
inline QRect Geometry(const QWidget* w) { return QRect(w->pos(), w->size()); }

// The texts of every box shown so far, in order.
inline QStringList BoxTexts(const ScriptedDialog& dlg)
{
    QStringList out;
    for (const std::string& s : dlg.Texts())
        out << QString::fromStdString(s);
    return out;
}

// Types text into w key by key, also characters that have no key of their own.
inline void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces a line edit's text as the user does: select all, type.
inline void TypeOver(QLineEdit* e, const QString& text)
{
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        Type(e, text);
}
