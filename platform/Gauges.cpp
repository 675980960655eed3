/*
 * Draws a horizontal progress bar and reports its percentage to screen readers. Setters store
 * their value and schedule a repaint; an accepted progress change also sends an accessibility
 * event. The accessible object keeps no value of its own: it asks the gauge each time, so the
 * painted and reported percentages agree.
 */
#include "platform/Gauges.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace {

class TGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TGaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast must come before the conversion to void*: the second base lies at another
        // address than the object's start.
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Fortschritt");
        if (t == QAccessible::Value)
            return QStringLiteral("%1 %").arg(Gauge()->PercentDone());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Gauge()->PercentDone(); }
    void setCurrentValue(const QVariant&) override {}  // shows, takes no input
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    TGauge* Gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* GaugeFactory(const QString& className, QObject* object)
{
    // Returning nullptr for other classes leaves them to Qt's remaining factories.
    if (className == QLatin1String("TGauge") && object && object->isWidgetType())
        return new TGaugeAccessible(static_cast<TGauge*>(object));
    return nullptr;
}

}  // namespace

#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent)
{
    // A static local is initialised once, so further gauges don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(GaugeFactory);
        return true;
    }();
    (void)installed;
}

void TGauge::SetProgress(int value)
{
    // Out-of-range sums from AddProgress are dropped, not clamped: at 95, adding 10 leaves 95.
    if (value < MinValue() || value > MaxValue() || value == progress_)
        return;
    progress_ = value;
    update();
    QAccessibleValueChangeEvent changed(this, PercentDone());
    QAccessible::updateAccessibility(&changed);
}

void TGauge::AddProgress(int value)
{
    SetProgress(progress_ + value);
    repaint();
}

// Multiplies before dividing, since the integer quotient 45 / 100 would be 0.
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
    // Truncated to whole pixels: a 345 wide gauge has a 343 wide bar, and 50 percent fills 171.
    const int filled = bar.width() * PercentDone() / 100;
    p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), foreColor_);
    if (showText_) {
        p.setPen(Qt::black);
        p.drawText(bar, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
    }
}
