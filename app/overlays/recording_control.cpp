/*
 * Builds a small frameless bar with a clock label and two buttons, and turns clicks or menu
 * choices into pause and stop requests. The bar decides nothing itself: a request leaves its look
 * unchanged until set_paused() is called from outside. The paused flag set there picks the button
 * text, the clock's colour and word, and the menu's first entry. The clock has no timer of its own
 * and shows the seconds last passed to set_elapsed().
 */
#include "overlays/recording_control.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

namespace tkl
{
namespace
{

const QString LABEL_STYLE_RECORDING =
    QStringLiteral("color:#FF6262;font-size:12px;font-weight:800;padding:4px 3px;");
const QString LABEL_STYLE_PAUSED =
    QStringLiteral("color:#FFC857;font-size:12px;font-weight:800;padding:4px 3px;");
const QString PAUSE_TEXT = QStringLiteral("Ⅱ\n일시정지");
const QString RESUME_TEXT = QStringLiteral("▶\n계속 녹화");

} // namespace

RecordingControl::RecordingControl(QWidget *parent) : QFrame(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setObjectName(QStringLiteral("RecordingControl"));
    // The selector matches the object name set above, which keeps the background and border off
    // the label, since QLabel is a QFrame too.
    setStyleSheet(QStringLiteral("QFrame#RecordingControl{background:rgba(24,28,31,238);"
                                 "border:1px solid rgba(255,255,255,58);border-radius:14px;}"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(7);

    _time_label = new QLabel(QStringLiteral("● REC\n00:00"), this);
    _time_label->setStyleSheet(LABEL_STYLE_RECORDING);
    _time_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(_time_label);

    _pause_button = new QPushButton(PAUSE_TEXT, this);
    _pause_button->setStyleSheet(QStringLiteral(
        "QPushButton{background:#353B40;color:white;border:1px solid #515A61;border-radius:10px;"
        "padding:6px 7px;font-size:11px;font-weight:800;}QPushButton:hover{background:#454D53;}"));
    _pause_button->setCursor(Qt::PointingHandCursor);
    _pause_button->setMinimumSize(72, 54);
    connect(_pause_button, &QPushButton::clicked, this, &RecordingControl::pause_requested);
    layout->addWidget(_pause_button);

    _stop_button = new QPushButton(QStringLiteral("■\n녹화 중지"), this);
    _stop_button->setStyleSheet(QStringLiteral(
        "QPushButton{background:#EF3E3E;color:white;border:none;border-radius:10px;"
        "padding:6px 7px;font-size:11px;font-weight:800;}QPushButton:hover{background:#D93030;}"));
    _stop_button->setCursor(Qt::PointingHandCursor);
    _stop_button->setMinimumSize(72, 58);
    connect(_stop_button, &QPushButton::clicked, this, &RecordingControl::stop_requested);
    layout->addWidget(_stop_button);

    adjustSize();
}

void RecordingControl::set_paused(bool paused)
{
    // Only the colour of the clock changes here; its word, REC or PAUSE, is written by the next
    // set_elapsed(), which reads this flag.
    _paused = paused;
    _pause_button->setText(paused ? RESUME_TEXT : PAUSE_TEXT);
    _time_label->setStyleSheet(paused ? LABEL_STYLE_PAUSED : LABEL_STYLE_RECORDING);
    adjustSize();
}

QString RecordingControl::format_elapsed(int seconds)
{
    // Negative input counts as zero. Minutes are not wrapped into hours: 125 gives "02:05" and
    // 6000 gives "100:00".
    const int total = std::max(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

void RecordingControl::set_elapsed(int seconds)
{
    const QString state = _paused ? QStringLiteral("PAUSE") : QStringLiteral("REC");
    _time_label->setText(QStringLiteral("● ") + state + QLatin1Char('\n') + format_elapsed(seconds));
    // The text may have changed width, for instance from REC to PAUSE, so the bar is fitted to it
    // again.
    adjustSize();
}

void RecordingControl::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *pause = menu.addAction(_paused ? QStringLiteral("계속 녹화") : QStringLiteral("일시정지"));
    QAction *stop = menu.addAction(QStringLiteral("녹화 중지"));
    QAction *chosen = menu.exec(event->globalPos());
    // Dismissing the menu returns null, which matches neither action, so nothing is emitted.
    if (chosen == pause) {
        emit pause_requested();
    } else if (chosen == stop) {
        emit stop_requested();
    }
}

// Replaces QFrame's own painting: the style sheet's rounded background is drawn here through the
// style, and without it the translucent window would show only its children.
void RecordingControl::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace tkl
