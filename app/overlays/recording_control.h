#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace tkl
{

// The dark control bar beside a recording: clock, pause or resume, stop.
class RecordingControl : public QFrame
{
    Q_OBJECT

public:
    explicit RecordingControl(QWidget *parent = nullptr);

    bool paused() const { return _paused; }
    void set_paused(bool paused);
    void set_elapsed(int seconds);

    QLabel *time_label() const { return _time_label; }
    QPushButton *pause_button() const { return _pause_button; }
    QPushButton *stop_button() const { return _stop_button; }

    // "mm:ss" with at least two digits of minutes.
    static QString format_elapsed(int seconds);

signals:
    void stop_requested();
    void pause_requested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool _paused = false;
    QLabel *_time_label = nullptr;
    QPushButton *_pause_button = nullptr;
    QPushButton *_stop_button = nullptr;
};

} // namespace tkl
