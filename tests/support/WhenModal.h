#pragma once
// Acts on the next modal window from inside its own message loop, so a test
// can look at a real box or form that exec() shows, and answer it.
//
//   WhenModal([&](QWidget* w) { title = w->windowTitle(); PressButton(w, "Ja"); });
//   result = dialog.Show(...);

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void WhenModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// Clicks the button with this object name on w; false when there is none.
inline bool PressButton(QWidget* w, const char* name)
{
    auto* b = w->findChild<QPushButton*>(QString::fromUtf8(name));
    if (!b)
        return false;
    b->click();
    return true;
}
