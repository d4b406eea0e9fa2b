/*
 * Supplies the common look of the program's windows: a style sheet for dialogs, ready-styled
 * labels, buttons, cards and badges, and soft shadows. Most widgets set their colours and sizes
 * once, in the constructor; states that change later are dynamic properties which the style sheet
 * tests, so the widget has to be polished again after a change. Two helper objects work as event
 * filters owned by the widget they serve: one runs an action at the first paint, the other lets
 * the parent paint a shadow below its child. Shadow pictures are blurred once and kept in an
 * unlocked cache, which is used from painting on the UI thread.
 */
#include "main/widget_kit.h"

#include "main/icons.h"
#include "main/palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace tkl
{

namespace
{

QString css(const char *text)
{
    return QString::fromUtf8(text);
}

// Watches a widget for its first paint; gone once it has acted.
class FirstPaintWatch : public QObject
{
public:
    // The watch is a child of the widget, so it ends with it, and its timer then no longer fires.
    // A negative latest_ms sets no time limit: the action waits for a paint, however late that
    // comes.
    FirstPaintWatch(QWidget *widget, std::function<void()> action, int latest_ms)
        : QObject(widget), _widget(widget), _action(std::move(action))
    {
        widget->installEventFilter(this);
        if (latest_ms >= 0)
            QTimer::singleShot(latest_ms, this, &FirstPaintWatch::act);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the widget does, so the action runs just before the
        // first painting. Returning false lets that painting go on.
        if (watched == _widget && event->type() == QEvent::Paint)
            act();
        return false;
    }

private:
    void act()
    {
        _widget->removeEventFilter(this);
        // Deletion is deferred because this runs inside the object's own event filter or timer
        // call.
        deleteLater();
        // Taking the action out leaves _action empty, so a second call before the deferred
        // deletion, such as the timer firing after the paint, does nothing.
        if (const std::function<void()> action = std::exchange(_action, {}))
            action();
    }

    QWidget *_widget;
    std::function<void()> _action;
};

} // namespace

void on_first_paint(QWidget *widget, std::function<void()> action, int latest_ms)
{
    new FirstPaintWatch(widget, std::move(action), latest_ms);
}

QString dialog_style_sheet()
{
    // The placeholders are, in order, text, border, green, secondary text and dark green. The note
    // rule is written a second time with the DialogCard prefix because the card's own label rule
    // contains an id and would otherwise win, leaving notes in a card bold.
    return css("QDialog { background: #F3F7F5; color: %1; }"
               "QLabel { color: %1; background: transparent; font-size: 14px; }"
               "QFrame#DialogCard { background: white; border: 1px solid %2; border-radius: 16px; }"
               "QFrame#DialogCard QLabel { font-weight: 700; }"
               "QLabel[note=\"true\"], QFrame#DialogCard QLabel[note=\"true\"] { color: %4; font-size: 13px; "
               "font-weight: 400; }"
               "QCheckBox { color: %1; font-size: 14px; font-weight: 700; spacing: 8px; }"
               // Combo and number boxes keep the system's frame and arrows, in the colours.
               "QComboBox, QSpinBox { color: %1; font-size: 14px; min-height: 28px;"
               " selection-background-color: %3; selection-color: white; }"
               "QLineEdit { background: #F8FAF9; color: %1; border: 1px solid %2; border-radius: 10px;"
               " padding: 8px 12px; font-size: 14px; font-weight: 800;"
               " selection-background-color: #DDF3E8; selection-color: %1; }"
               "QLineEdit:focus { background: white; border: 2px solid %3; }"
               "QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 10px;"
               " padding: 0 16px; min-height: 38px; min-width: 60px; font-size: 13px; font-weight: 800;"
               " outline: none; }"
               "QPushButton:hover { background: #F7FAF8; border-color: #C8D5CF; }"
               "QPushButton:focus { border: 2px solid %3; }"
               "QPushButton[primary=\"true\"] { background: %3; color: white; border: none; font-weight: "
               "900; }"
               "QPushButton[primary=\"true\"]:hover { background: %5; }"
               "QPushButton[primary=\"true\"]:focus { border: 2px solid %5; }"
               "QScrollArea { background: transparent; border: none; }"
               "QScrollArea > QWidget > QWidget { background: transparent; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "QScrollBar::handle:vertical { background: #BCC8C2; min-height: 38px; border-radius: 5px; }"
               "QScrollBar::handle:vertical:hover { background: #9EAEA6; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
               // Cancel, then the accept button at the right, as in the shortcut dialog.
               "QDialogButtonBox { button-layout: 3; dialogbuttonbox-buttons-have-icons: 0; }")
        .arg(TEXT, BORDER, GREEN, SUB, GREEN_DARK);
}

namespace
{

// Sets a property that the style sheet reads, and has the widget's look
// taken again (it may have been styled already).
void set_style_property(QWidget *widget, const char *name)
{
    // The property must be set before the polishing, since the style sheet's selectors are matched
    // again at that point. Without the two calls a widget that is already styled would keep its
    // old look.
    widget->setProperty(name, true);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

void set_primary(QPushButton *button)
{
    set_style_property(button, DIALOG_PRIMARY);
}

void set_note(QLabel *label)
{
    set_style_property(label, DIALOG_NOTE);
}

QLabel *styled_label(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

namespace
{

// `size` as a rounded rectangle of corner `radius` in `colour`, blurred by
// about `blur` px, on a picture `blur` px larger on each side. Three passes
// of a box blur over the alpha, so near a Gaussian.
QImage shadow_picture(QSize size, int radius, int blur, const QColor &colour)
{
    // The extra border gives the blur room to fade out. A 69 px square with a blur of 16 gives a
    // picture of 69 + 32 = 101 px on each side.
    QImage shape(size + QSize(2 * blur, 2 * blur), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Only the alpha of this drawing is read below, so the brush colour does not matter as
        // long as it is opaque. The block ends the painter before the pixels are read.
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(blur, blur, size.width(), size.height()), radius, radius);
    }
    const int width = shape.width(), height = shape.height();
    // The alpha values lie row after row in one array. The scratch line is as long as the longer
    // side, so it serves both rows and columns.
    std::vector<int> alpha(size_t(width) * size_t(height)), line(size_t(std::max(width, height)));
    for (int y = 0; y < height; ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = qAlpha(pixels[x]);
    }
    // One pass of a box of 2 * reach + 1 along `count` values `step` apart.
    const int reach = std::max(1, blur / 4);
    // Keeps a running sum, so the cost per value does not grow with the blur. With a blur of 16
    // the reach is 4 and the box covers 9 values; three passes then spread the edge by 12 px,
    // within the 16 px border.
    const auto box = [&](int start, int step, int count) {
        int sum = 0;
        // The sum starts as the box centred on index 0. Positions outside the line count as zero,
        // here and while the box slides.
        for (int i = -reach; i <= reach; ++i)
            sum += i >= 0 && i < count ? alpha[size_t(start + i * step)] : 0;
        for (int i = 0; i < count; ++i) {
            line[size_t(i)] = sum / (2 * reach + 1);
            // Moves the box one place on. With a reach of 4, going from index 10 to 11 drops value
            // 6 and adds value 15.
            const int leaving = i - reach, coming = i + reach + 1;
            sum -= leaving >= 0 ? alpha[size_t(start + leaving * step)] : 0;
            sum += coming < count ? alpha[size_t(start + coming * step)] : 0;
        }
        // Copied back only now, because the sliding sum still has to subtract the old values.
        for (int i = 0; i < count; ++i)
            alpha[size_t(start + i * step)] = line[size_t(i)];
    };
    for (int pass = 0; pass < 3; ++pass) {
        // A row is walked with a step of 1, a column with a step of one row's width. Blurring
        // along both directions in turn gives the blur of a square box.
        for (int y = 0; y < height; ++y)
            box(y * width, 1, width);
        for (int x = 0; x < width; ++x)
            box(x, width, height);
    }
    QImage picture(shape.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Scales the blurred coverage by the colour's own alpha. With a colour alpha of 17,
            // full coverage of 255 gives 17 and a coverage of 128 gives 8.
            const int a = alpha[size_t(y) * size_t(width) + size_t(x)] * colour.alpha() / 255;
            // The picture's format stores premultiplied colours, so the colour is multiplied by
            // its alpha before it is written.
            pixels[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a));
        }
    }
    return picture;
}

// The shadow `look` of a rounded rectangle just large enough for its
// corners, as a picture whose middle row and column stretch to any size
// (the margins, equal on each side, are `margin`). Made once for each look.
const QPixmap &shadow_tiles(const ShadowLook &look, int *margin)
{
    // Entries are not removed, and a map does not move its elements when others are added, so the
    // returned reference stays valid.
    static std::map<std::tuple<int, int, QRgb>, QPixmap> made;
    *margin = look.radius + 2 * look.blur;
    // The vertical offset is left out of the key because it only shifts where the picture is
    // drawn.
    const std::tuple key(look.radius, look.blur, look.colour.rgba());
    auto found = made.find(key);
    if (found == made.end()) {
        // Leaves exactly one row and column between the margins. A radius of 18 and a blur of 16
        // give a core of 69 px, a picture of 101 px and margins of 50 px: 50 + 1 + 50.
        const int core = 2 * (look.radius + look.blur) + 1;
        found = made.emplace(key, QPixmap::fromImage(
                                      shadow_picture(QSize(core, core), look.radius, look.blur, look.colour)))
                    .first;
    }
    return found->second;
}

// A soft shadow under a widget, painted by its parent just before the
// widget, from a picture blurred once. (A graphics effect would paint the
// widget and its children off screen and blur them again at every paint.)
class DropShadow : public QObject
{
public:
    // The widget may still be without a parent here; the shadow then starts when ParentChange
    // arrives.
    DropShadow(QWidget *widget, const ShadowLook &look) : QObject(widget), _widget(widget), _look(look)
    {
        widget->installEventFilter(this);
        _follow_parent();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _widget) {
            switch (event->type()) {
            case QEvent::ParentAboutToChange:
                // The old parent is still known at this point. It is asked to paint again so that
                // the shadow left on it goes away, and only then is it let go.
                _update_parent();
                if (_parent)
                    _parent->removeEventFilter(this);
                _parent = nullptr;
                break;
            case QEvent::ParentChange:
                _follow_parent();
                _update_parent();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                _update_parent();
                break;
            default:
                break;
            }
        } else if (watched == _parent && event->type() == QEvent::Paint && _widget->isVisibleTo(_parent)) {
            // Reached only while the parent is being painted and the widget is not hidden within
            // it. The parent's own paintEvent and its children come later, so the widget covers
            // the middle of its shadow.
            int margin = 0;
            const QPixmap &tiles = shadow_tiles(_look, &margin);
            const QMargins margins(margin, margin, margin, margin);
            // The geometry is in the parent's coordinates, as the painter is. A 200 x 174 widget
            // with a blur of 16 gives an area of 232 x 206; with margins of 50 the corners keep
            // their size and the middle stretches to 132 x 106.
            const QRect area = _widget->geometry()
                                   .adjusted(-_look.blur, -_look.blur, _look.blur, _look.blur)
                                   .translated(0, _look.y);
            QPainter painter(_parent);
            qDrawBorderPixmap(&painter, area, margins, tiles);
        }
        return false;
    }

private:
    void _follow_parent()
    {
        _parent = _widget->parentWidget();
        if (_parent)
            _parent->installEventFilter(this);
    }

    // The shadow moved, came or went: the parent paints again (its widget
    // moves and resizes while the window is laid out, rarely after).
    void _update_parent()
    {
        if (_parent)
            _parent->update();
    }

    // Also the QObject parent of this object, so it outlives it and needs no guard.
    QWidget *_widget;
    // Becomes null by itself when the parent is destroyed, and is null while the widget has no
    // parent.
    QPointer<QWidget> _parent;
    ShadowLook _look;
};

} // namespace

void add_shadow(QWidget *widget, const ShadowLook &look)
{
    // The widget owns the shadow. Each call adds one more, so calling it twice for a widget paints
    // two on top of each other.
    new DropShadow(widget, look);
}

// The leading space sets the text off from the icon; it is part of what text() returns.
IconButton::IconButton(const QString &text, const QString &icon_kind, QWidget *parent)
    : QPushButton(QStringLiteral(" ") + text, parent)
{
    setIcon(QIcon(icon_pixmap(icon_kind, 22, QColor(TEXT))));
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    setStyleSheet(css("QPushButton { background: white; border: 1px solid %1; border-radius: 14px;"
                      " padding: 0 18px; color: %2; font-size: 15px; font-weight: 700; }"
                      "QPushButton:hover { background: #F5FAF7; border-color: #CFDBD5; }"
                      "QPushButton:pressed { background: #EDF7F2; }")
                      .arg(BORDER, TEXT));
}

// The icon colour and the style are chosen here from the active state and are not worked out again
// later.
NavButton::NavButton(const QString &text, const QString &icon_kind, bool active_, QWidget *parent)
    : QPushButton(QStringLiteral(" ") + text, parent), active(active_)
{
    setIcon(QIcon(icon_pixmap(icon_kind, 24, active ? QColor(Qt::white) : QColor(TEXT))));
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
    setStyleSheet(
        css("QPushButton { text-align: left; padding-left: 17px; border: none; border-radius: 14px;"
            " background: %1; color: %2; font-size: 16px; font-weight: 700; }"
            "QPushButton:hover { background: %3; }")
            .arg(active ? GREEN : "transparent", active ? "white" : TEXT, active ? GREEN_DARK : "#E8F3EE"));
}

SectionTitle::SectionTitle(const QString &icon_kind, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    auto *icon = new QLabel(this);
    icon->setFixedSize(23, 23);
    icon->setPixmap(icon_pixmap(icon_kind, 23, QColor(GREEN)));
    row->addWidget(icon);
    row->addWidget(styled_label(text, css("font-size: 18px; font-weight: 800; color: %1;").arg(TEXT), this));
    // Takes up the spare width, so the icon and the text stay at the left.
    row->addStretch();
}

ActionCard::ActionCard(const QString &title, const QString &desc, const QString &icon_kind, bool recording,
                       QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ActionCard"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(174);
    // Reached with Tab like a button; the focus ring and the pressed look
    // differ from the hover's.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    // The hover, focus and pressed rules weigh the same, so the last one that matches wins. The
    // pressed rule has to stay at the end to show on a card that is also hovered and focused.
    setStyleSheet(css("#ActionCard { background: white; border: 1px solid %1; border-radius: 18px; }"
                      "#ActionCard:hover { border: 2px solid %2; background: #FCFFFD; }"
                      "#ActionCard:focus { border: 3px solid %3; }"
                      "#ActionCard[pressed=\"true\"] { border: 2px solid %3; background: #E3F4EC; }")
                      .arg(BORDER, GREEN, GREEN_DARK));
    add_shadow(this, {18, 16, 3, QColor(40, 58, 50, 17)});

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(5);
    column->addStretch();
    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedHeight(74);
    icon->setPixmap(icon_pixmap(icon_kind, 70, QColor(GREEN),
                                recording ? std::optional<QColor>(QColor(RED)) : std::nullopt));
    column->addWidget(icon);
    auto *title_label = styled_label(
        title, css("font-size: 18px; font-weight: 800; color: %1; background: transparent;").arg(TEXT), this);
    title_label->setAlignment(Qt::AlignCenter);
    column->addWidget(title_label);
    auto *desc_label =
        styled_label(desc, css("font-size: 14px; color: %1; background: transparent;").arg(SUB), this);
    desc_label->setAlignment(Qt::AlignCenter);
    column->addWidget(desc_label);
    column->addStretch();
}

void ActionCard::_set_pressed(bool pressed)
{
    // A property that was never set reads as false, so a new card counts as not pressed. Returning
    // early saves the costly restyling when nothing changes.
    if (property("pressed").toBool() == pressed)
        return;
    setProperty("pressed", pressed);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

namespace
{

bool is_press_key(const QKeyEvent *event)
{
    const int key = event->key();
    // A held key sends repeated presses and releases; without the auto-repeat test each of those
    // releases would count as another click. A key with a modifier, such as Ctrl+Space, is left to
    // the default handling.
    return !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

} // namespace

void ActionCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _set_pressed(true);
    QFrame::mousePressEvent(event);
}

void ActionCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The pressed look goes first, for whichever button was released, so the card is back to
    // normal while the slots of clicked() run.
    _set_pressed(false);
    // The card still gets the release when the pointer has left it, so the position is tested:
    // dragging off the card before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ActionCard::keyPressEvent(QKeyEvent *event)
{
    if (!is_press_key(event))
        return QFrame::keyPressEvent(event);
    // The base class is not called, so the key stays handled here and does not go on to the
    // parent.
    _set_pressed(true);
}

void ActionCard::keyReleaseEvent(QKeyEvent *event)
{
    // The pressed property doubles as the record that the key went down on this card. A release
    // whose press went to another widget, before the focus came here, does not click.
    if (!is_press_key(event) || !property("pressed").toBool())
        return QFrame::keyReleaseEvent(event);
    _set_pressed(false);
    emit clicked();
}

FormatBadge::FormatBadge(const QString &suffix, QWidget *parent) : QLabel(suffix.toUpper(), parent)
{
    // Compared in lower case, so "PNG" and "png" look alike. The suffix comes without its dot:
    // ".png" would match no case and keep the neutral colours, like any other unknown format.
    const QString kind = suffix.toLower();
    QString background = QStringLiteral("#F2F4F5"), text = QString::fromLatin1(TEXT),
            border = QString::fromLatin1(BORDER);
    if (kind == QLatin1String("png")) {
        background = QStringLiteral("#EAF8F1");
        text = QString::fromLatin1(GREEN);
        border = QStringLiteral("#BFE7D2");
    } else if (kind == QLatin1String("mp4")) {
        background = QStringLiteral("#FFF0F0");
        text = QStringLiteral("#E64949");
        border = QStringLiteral("#F4CCCC");
    } else if (kind == QLatin1String("jpg") || kind == QLatin1String("jpeg")) {
        background = QStringLiteral("#FFF6E7");
        text = QStringLiteral("#E88918");
        border = QStringLiteral("#F2D9AE");
    }
    setAlignment(Qt::AlignCenter);
    setFixedWidth(48);
    setStyleSheet(css("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                      " padding: 3px 5px; font-size: 11px; font-weight: 800; }")
                      .arg(background, text, border));
}

MiniIconButton::MiniIconButton(const QString &icon_kind, QWidget *parent) : QPushButton(parent)
{
    setIcon(QIcon(icon_pixmap(icon_kind, 21, QColor("#56616C"))));
    setIconSize(QSize(21, 21));
    // The button is larger than its 21 px picture, which leaves a margin of about 6 px on each
    // side that takes clicks too.
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(css("QPushButton { background: transparent; border: none; border-radius: 8px; }"
                      "QPushButton:hover { background: #F0F5F2; }"));
}

} // namespace tkl
