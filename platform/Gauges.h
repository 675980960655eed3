#pragma once
// TGauge: a progress gauge, a horizontal bar with the percentage done written
// on it.
//
//   gauInstProgress = Place(new TGauge(Client()), "gauInstProgress", 48, 208, 345, 25);
//   gauInstProgress->SetForeColor(Qt::yellow);
//   gauInstProgress->AddProgress(step);    // repainted at once
//
// The range is MinValue 0 .. MaxValue 100. Color is the frame's, ForeColor the
// filled part's, BackColor the rest's; the text is black, centred. A screen
// reader meets a progress bar named "Fortschritt" with its value in percent.

#include <QColor>
#include <QWidget>

class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return 0; }
    int MaxValue() const { return 100; }

    int Progress() const { return progress_; }
    // Ignores a value outside MinValue .. MaxValue: the gauge keeps its value.
    void SetProgress(int value);
    // SetProgress(Progress() + value), then paints the gauge before it returns,
    // so the bar moves even while the caller keeps the message loop waiting.
    void AddProgress(int value);
    // The share of the range that is done, 0 .. 100, truncated.
    int PercentDone() const;

    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& c);
    void SetBackColor(const QColor& c);
    void SetShowText(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int progress_ = 0;
    QColor color_ = Qt::white;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    bool showText_ = true;
};
