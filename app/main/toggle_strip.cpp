/*
 * Draws a row of on/off switches and keeps each switch's state in the widget itself. The starting
 * states are read from the settings once, at construction; nothing here writes them back, so the
 * owner follows changes through toggled(). A user's click and a call from code both set _checked
 * and then redraw through refresh(), but only the click emits the signal.
 */
#include "main/toggle_strip.h"

#include "config/settings.h"
#include "main/icons.h"
#include "main/palette.h"
#include "platform_bundle/platform_bundle.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace tkl
{

ToggleItem::ToggleItem(const QString &icon_kind, const QString &text, bool checked, QWidget *parent)
    : QWidget(parent), _checked(checked)
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    // This stretch and the one after the check mark share the spare width, which keeps the
    // contents centred.
    row->addStretch();
    auto *icon = new QLabel(this);
    icon->setPixmap(icon_pixmap(icon_kind, 24, QColor(TEXT)));
    row->addWidget(icon);
    auto *label = new QLabel(text, this);
    label->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(QLatin1String(TEXT)));
    row->addWidget(label);
    _check = new QLabel(this);
    _check->setFixedSize(21, 21);
    _check->setAlignment(Qt::AlignCenter);
    row->addWidget(_check);
    row->addStretch();
    // Has to come after _check is created, because refresh() draws into it.
    refresh();
}

void ToggleItem::setChecked(bool value)
{
    _checked = value;
    refresh();
}

void ToggleItem::refresh()
{
    // Each branch replaces both the picture and the style, so nothing of the former state stays
    // behind.
    if (_checked) {
        _check->setPixmap(icon_pixmap(QStringLiteral("tick"), 17, QColor(Qt::white)));
        _check->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(QLatin1String(GREEN)));
    } else {
        _check->clear();
        // A ring dark enough to read on white (the border colour alone is
        // about 1.2:1 and the toggle looks like empty space).
        _check->setStyleSheet(QStringLiteral("background: white; border: 2px solid %1; border-radius: 10px;")
                                  .arg(QLatin1String(SUB)));
    }
}

void ToggleItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The release belongs to the press on this item wherever the pointer is now.
    if (event->button() == Qt::LeftButton) {
        // The state flips before the signal goes out, so a slot that calls isChecked() reads the
        // new value.
        _checked = !_checked;
        refresh();
        emit toggled(_checked);
    }
    // Runs after the slots, so a slot must not delete this item directly.
    QWidget::mouseReleaseEvent(event);
}

ToggleStrip::ToggleStrip(const Settings &settings, const SoundToggleTooltips &tooltips, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ToggleStrip"));
    // The id selector keeps the background and border off the child widgets, which would inherit a
    // plain rule.
    setStyleSheet(
        QStringLiteral("#ToggleStrip { background: white; border: 1px solid %1; border-radius: 14px; }")
            .arg(QLatin1String(BORDER)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 8, 18, 8);
    row->setSpacing(0);

    const auto divider = [this, row] {
        auto *line = new QFrame(this);
        line->setFixedSize(1, 24);
        line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QLatin1String(BORDER)));
        row->addWidget(line);
    };
    // The equal stretch of 1 shares the width among the toggles, while the dividers stay 1 px
    // wide.
    const auto item = [this, row](const char *icon, const char *text, bool checked, const char *tip) {
        auto *toggle = new ToggleItem(QString::fromLatin1(icon), QString::fromUtf8(text), checked, this);
        toggle->setToolTip(QString::fromUtf8(tip));
        row->addWidget(toggle, 1);
        return toggle;
    };
    system_audio = item("speaker", "시스템 소리", settings.system_audio, tooltips.system_audio);
    divider();
    microphone = item("mic", "마이크", settings.microphone, tooltips.microphone);
    divider();
    mouse = item("cursor", "마우스 표시", settings.mouse_visible, "녹화 영상에 마우스 포인터를 포함합니다.");
}

} // namespace tkl
