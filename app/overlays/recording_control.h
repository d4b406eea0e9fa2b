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

    bool paused() const { return paused_; }
    void set_paused(bool paused);
    void set_elapsed(int seconds);

    QLabel *time_label() const { return time_label_; }
    QPushButton *pause_button() const { return pause_button_; }
    QPushButton *stop_button() const { return stop_button_; }

    // "mm:ss" with at least two digits of minutes.
    static QString format_elapsed(int seconds);

signals:
    void stop_requested();
    void pause_requested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool paused_ = false;
    QLabel *time_label_ = nullptr;
    QPushButton *pause_button_ = nullptr;
    QPushButton *stop_button_ = nullptr;
};

} // namespace tkl
