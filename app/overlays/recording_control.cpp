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
    setStyleSheet(QStringLiteral("QFrame#RecordingControl{background:rgba(24,28,31,238);"
                                 "border:1px solid rgba(255,255,255,58);border-radius:14px;}"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(7);

    time_label_ = new QLabel(QStringLiteral("● REC\n00:00"), this);
    time_label_->setStyleSheet(LABEL_STYLE_RECORDING);
    time_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(time_label_);

    pause_button_ = new QPushButton(PAUSE_TEXT, this);
    pause_button_->setStyleSheet(QStringLiteral(
        "QPushButton{background:#353B40;color:white;border:1px solid #515A61;border-radius:10px;"
        "padding:6px 7px;font-size:11px;font-weight:800;}QPushButton:hover{background:#454D53;}"));
    pause_button_->setCursor(Qt::PointingHandCursor);
    pause_button_->setMinimumSize(72, 54);
    connect(pause_button_, &QPushButton::clicked, this, &RecordingControl::pause_requested);
    layout->addWidget(pause_button_);

    stop_button_ = new QPushButton(QStringLiteral("■\n녹화 중지"), this);
    stop_button_->setStyleSheet(QStringLiteral(
        "QPushButton{background:#EF3E3E;color:white;border:none;border-radius:10px;"
        "padding:6px 7px;font-size:11px;font-weight:800;}QPushButton:hover{background:#D93030;}"));
    stop_button_->setCursor(Qt::PointingHandCursor);
    stop_button_->setMinimumSize(72, 58);
    connect(stop_button_, &QPushButton::clicked, this, &RecordingControl::stop_requested);
    layout->addWidget(stop_button_);

    adjustSize();
}

void RecordingControl::set_paused(bool paused)
{
    paused_ = paused;
    pause_button_->setText(paused ? RESUME_TEXT : PAUSE_TEXT);
    time_label_->setStyleSheet(paused ? LABEL_STYLE_PAUSED : LABEL_STYLE_RECORDING);
    adjustSize();
}

QString RecordingControl::format_elapsed(int seconds)
{
    const int total = std::max(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

void RecordingControl::set_elapsed(int seconds)
{
    const QString state = paused_ ? QStringLiteral("PAUSE") : QStringLiteral("REC");
    time_label_->setText(QStringLiteral("● ") + state + QLatin1Char('\n') + format_elapsed(seconds));
    adjustSize();
}

void RecordingControl::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *pause = menu.addAction(paused_ ? QStringLiteral("계속 녹화") : QStringLiteral("일시정지"));
    QAction *stop = menu.addAction(QStringLiteral("녹화 중지"));
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == pause) {
        emit pause_requested();
    } else if (chosen == stop) {
        emit stop_requested();
    }
}

void RecordingControl::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace tkl
