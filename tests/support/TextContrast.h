#pragma once
// The contrast of every text a window shows, read from the window's pixels:
// the window is drawn (grab), and for each control that shows a text the
// place of that text is cut out. Its background is the colour most of that
// place has, its text the pixel that stands out most from it; the contrast
// is the ratio of their relative luminances as WCAG counts it ((L1 + 0.05) /
// (L2 + 0.05), 1 to 21). A text that is not drawn at all has 1.
//
// Disabled controls are left out (a text the user cannot use need not be
// read), and so are pictures.

#include "platform/Gauges.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

inline double RelativeLuminance(const QColor& c)
{
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TTextContrast {
    QString sWhat;  // the control's object name (or class) and its text
    QColor background;
    QColor text;
    double ratio = 1;
};

// The background and the text colour of the place r of image, as above.
inline TTextContrast MeasureText(const QImage& image, const QRect& r)
{
    TTextContrast out;
    const QRect place = r & image.rect();
    std::map<QRgb, int> counts;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return out;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    out.background = QColor::fromRgb(most->first);
    out.text = out.background;
    for (const auto& [rgb, n] : counts) {
        const double ratio = ContrastRatio(out.background, QColor::fromRgb(rgb));
        if (ratio > out.ratio) {
            out.ratio = ratio;
            out.text = QColor::fromRgb(rgb);
        }
    }
    return out;
}

namespace text_contrast_detail {

// Where each shown text of w lies, in w's own coordinates, with what it says.
inline std::vector<std::pair<QRect, QString>> TextPlaces(QWidget* w)
{
    std::vector<std::pair<QRect, QString>> out;
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->text().isEmpty() && label->pixmap().isNull())
            out.emplace_back(label->contentsRect(), label->text());
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        // Inside the button's bevel.
        out.emplace_back(button->rect().adjusted(4, 4, -4, -4), button->text());
    } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
        auto* button = static_cast<QAbstractButton*>(w);
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        const QRect text = style->subElementRect(
            qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
            &opt, button);
        out.emplace_back(text, button->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (!group->title().isEmpty()) {
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            opt.textAlignment = group->alignment();
            out.emplace_back(
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group),
                group->title());
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (!edit->text().isEmpty())
            out.emplace_back(edit->rect().adjusted(3, 3, -3, -3), edit->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An editable box's text is its field's.
        if (!combo->isEditable() && !combo->currentText().isEmpty()) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = false;
            opt.currentText = combo->currentText();
            out.emplace_back(
                style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo),
                combo->currentText());
        }
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        for (QAction* action : menu->actions())
            if (!action->text().isEmpty() && action->isVisible() && action->isEnabled())
                out.emplace_back(menu->actionGeometry(action), action->text());
    } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
        for (QAction* action : bar->actions())
            if (!action->text().isEmpty() && action->isVisible() && action->isEnabled())
                out.emplace_back(bar->actionGeometry(action), action->text());
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        const QRect shown = view->viewport()->rect();
        const QPoint at = view->viewport()->mapTo(view, QPoint(0, 0));
        const QAbstractItemModel* model = view->model();
        for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            const QRect line = view->visualRect(index) & shown;
            if (!line.isEmpty())
                out.emplace_back(line.translated(at), index.data().toString());
        }
    } else if (auto* gauge = qobject_cast<TGauge*>(w)) {
        // Inside its border.
        out.emplace_back(gauge->rect().adjusted(1, 1, -1, -1),
                         QStringLiteral("%1%").arg(gauge->PercentDone()));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (!plain->toPlainText().isEmpty())
            out.emplace_back(plain->viewport()->geometry(), plain->toPlainText().left(40));
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        if (!rich->toPlainText().isEmpty())
            out.emplace_back(rich->viewport()->geometry(), rich->toPlainText().left(40));
    }
    return out;
}

}  // namespace text_contrast_detail

// Every text window shows, as it is drawn now.
inline std::vector<TTextContrast> TextContrasts(QWidget* window)
{
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<TTextContrast> out;
    // The window itself counts too: a drop-down menu draws its items itself.
    const QList<QWidget*> widgets = QList<QWidget*>{window} + window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if ((w != window && !w->isVisibleTo(window)) || !w->isEnabled())
            continue;
        for (const auto& [place, text] : text_contrast_detail::TextPlaces(w)) {
            const QRect inWindow(w->mapTo(window, place.topLeft()), place.size());
            TTextContrast c = MeasureText(image, inWindow);
            c.sWhat = (w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className())
                                                 : w->objectName()) +
                      QStringLiteral(" \"") + text + QStringLiteral("\"");
            out.push_back(c);
        }
    }
    return out;
}

// What of texts falls short of 4.5 : 1, and which text of the objects named
// in black is drawn in another colour than black; one line each.
inline QString ContrastFailures(const std::vector<TTextContrast>& texts, const QStringList& black)
{
    QStringList out;
    for (const TTextContrast& t : texts) {
        if (t.ratio < 4.5)
            out << QStringLiteral("%1: %2 on %3, %4 : 1")
                       .arg(t.sWhat, t.text.name(), t.background.name())
                       .arg(t.ratio, 0, 'f', 2);
        for (const QString& name : black)
            if (t.sWhat.startsWith(name + QLatin1Char(' ')) && t.text != QColor(Qt::black))
                out << QStringLiteral("%1: %2, not black").arg(t.sWhat, t.text.name());
    }
    return out.join(QLatin1Char('\n'));
}

struct TColours {
    const char* window;
    const char* windowText;
    const char* base;
    const char* text;
    const char* button;
    const char* highlight;
    const char* highlightedText;
    const char* disabledText;
};

// A desktop's palette from its main colours, as a platform theme hands it
// over. Each pair of them that is read together reaches 4.5 : 1 of its own,
// so that what falls short is the windows' doing.
inline QPalette MakePalette(const TColours& c)
{
    QPalette pal(QColor(QString::fromLatin1(c.button)), QColor(QString::fromLatin1(c.window)));
    const auto set = [&](QPalette::ColorRole role, const char* colour) {
        pal.setColor(role, QColor(QString::fromLatin1(colour)));
    };
    set(QPalette::WindowText, c.windowText);
    set(QPalette::Base, c.base);
    set(QPalette::AlternateBase, c.base);
    set(QPalette::Text, c.text);
    set(QPalette::ButtonText, c.windowText);
    set(QPalette::Highlight, c.highlight);
    set(QPalette::HighlightedText, c.highlightedText);
    set(QPalette::ToolTipBase, c.base);
    set(QPalette::ToolTipText, c.text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(QString::fromLatin1(c.disabledText)));
    return pal;
}

inline const TColours kFusionDark = {"#353535", "#ffffff", "#2a2a2a", "#ffffff",
                                     "#353535", "#2a6fb5", "#ffffff", "#7f7f7f"};
inline const TColours kAdwaitaDark = {"#353535", "#eeeeec", "#2d2d2d", "#eeeeec",
                                      "#373737", "#15539e", "#ffffff", "#919190"};
inline const TColours kBlack = {"#000000", "#ffffff", "#000000", "#ffffff",
                                "#1c1c1c", "#1aebff", "#000000", "#7f7f7f"};
// A light desktop whose text is dark grey, not black.
inline const TColours kAdwaitaLight = {"#f6f5f4", "#2e3436", "#ffffff", "#2e3436",
                                       "#ededed", "#1c63b7", "#ffffff", "#929595"};

struct TTestPalette {
    const char* name;
    QPalette palette;
    bool bLight;
    // Its own colours of a chosen line reach 4.5 : 1.
    bool bChosenLine;
};

// The palettes the windows are drawn under: the application's own (the
// light one Qt starts with, called at the start of a test) and those of
// light and dark desktops.
inline std::vector<TTestPalette> TestPalettes()
{
    return {
        // Qt's own light palette draws a chosen line white on #308cc6,
        // 3.7 : 1: its colours, not the windows'.
        {"default", QGuiApplication::palette(), true, false},
        {"light grey text", MakePalette(kAdwaitaLight), true, true},
        {"dark grey", MakePalette(kFusionDark), false, true},
        {"dark Adwaita", MakePalette(kAdwaitaDark), false, true},
        {"black", MakePalette(kBlack), false, true},
    };
}
