#include "platform/Gauges.h"

#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetProgress(int value)
{
    if (value < MinValue() || value > MaxValue() || value == progress_)
        return;
    progress_ = value;
    update();
}

void TGauge::AddProgress(int value)
{
    SetProgress(progress_ + value);
    repaint();
}

int TGauge::PercentDone() const { return (progress_ - MinValue()) * 100 / (MaxValue() - MinValue()); }

void TGauge::SetColor(const QColor& c)
{
    color_ = c;
    update();
}

void TGauge::SetForeColor(const QColor& c)
{
    foreColor_ = c;
    update();
}

void TGauge::SetBackColor(const QColor& c)
{
    backColor_ = c;
    update();
}

void TGauge::SetShowText(bool on)
{
    showText_ = on;
    update();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A single border in Color around the bar.
    p.fillRect(rect(), color_);
    const QRect bar = rect().adjusted(1, 1, -1, -1);
    p.fillRect(bar, backColor_);
    const int filled = bar.width() * PercentDone() / 100;
    p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), foreColor_);
    if (showText_) {
        p.setPen(Qt::black);
        p.drawText(bar, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
    }
}
