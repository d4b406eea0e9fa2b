#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace tkl
{

// Calls `action` once, as `widget` is painted for the first time, or after
// `latest_ms` when that is not negative and the widget has not been painted
// by then.
void on_first_paint(QWidget *widget, std::function<void()> action, int latest_ms = -1);

// A soft drop shadow: of a rounded rectangle with corner `radius` (the
// widget's own), blurred by about `blur` px and `y` px down.
struct ShadowLook {
    int radius = 0;
    int blur = 20;
    int y = 4;
    QColor colour = QColor(40, 58, 50, 24);
};

// Gives `widget` the shadow `look`, painted by its parent under it.
void add_shadow(QWidget *widget, const ShadowLook &look);

// The style sheet of the program's dialogs, in the main window's colours:
// the pale green-grey ground, dark text, white rounded fields and buttons
// with the green focus, and a green filled button for the one whose
// property DIALOG_PRIMARY is true, quieter text for a label whose property
// DIALOG_NOTE is. A QFrame named DIALOG_CARD is a white rounded panel that
// groups fields.
QString dialog_style_sheet();
inline constexpr const char *DIALOG_PRIMARY = "primary";
inline constexpr const char *DIALOG_NOTE = "note";
inline constexpr const char *DIALOG_CARD = "DialogCard";

// Marks `button` as the dialog's primary one, `label` as a note (see
// dialog_style_sheet).
void set_primary(QPushButton *button);
void set_note(QLabel *label);

// A label showing `text` with the style sheet `style`.
QLabel *styled_label(const QString &text, const QString &style, QWidget *parent = nullptr);

// A white, rounded push button with a 22 px line icon before its text.
class IconButton : public QPushButton
{
    Q_OBJECT
public:
    IconButton(const QString &text, const QString &icon_kind, QWidget *parent = nullptr);
};

// A sidebar navigation entry; the active one is filled green.
class NavButton : public QPushButton
{
    Q_OBJECT
public:
    NavButton(const QString &text, const QString &icon_kind, bool active = false, QWidget *parent = nullptr);

    const bool active;
};

// A green icon and a bold heading in one row.
class SectionTitle : public QWidget
{
    Q_OBJECT
public:
    SectionTitle(const QString &icon_kind, const QString &text, QWidget *parent = nullptr);
};

// A large clickable card with a 70 px icon, a title and a description.
// `recording` cards carry a red accent dot.
class ActionCard : public QFrame
{
    Q_OBJECT
public:
    ActionCard(const QString &title, const QString &desc, const QString &icon_kind, bool recording = false,
               QWidget *parent = nullptr);

signals:
    // The left button was released with the pointer still inside the card,
    // or Space or Enter was released while the card had the focus.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // The pressed look (the "pressed" property of the style sheet).
    void _set_pressed(bool pressed);
};

// A small coloured label naming a file's format ("PNG", "MP4", ...).
class FormatBadge : public QLabel
{
    Q_OBJECT
public:
    explicit FormatBadge(const QString &suffix, QWidget *parent = nullptr);
};

// A 34 x 34 icon-only button for rows of files.
class MiniIconButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MiniIconButton(const QString &icon_kind, QWidget *parent = nullptr);
};

} // namespace tkl
