#pragma once

#include "annotations/overlay_window_system.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace tkl::test
{

// An overlay window system that only records what it is asked, in order, and
// can install one right-click monitor whose callback the test fires.
class FakeOverlayWindowSystem final : public OverlayWindowSystem
{
public:
    struct Call {
        QString what; // "pass_through", "keep_in_front" or "activate"
        QPointer<QWidget> widget;
        bool flag = false;
    };

    bool monitor_available = true;
    mutable QList<Call> calls;
    mutable std::function<void()> right_click; // set while a monitor is installed

    void set_mouse_pass_through(QWidget *widget, bool pass_through) const override
    {
        calls.append({QStringLiteral("pass_through"), widget, pass_through});
    }
    void keep_in_front(QWidget *widget, bool ignores_mouse) const override
    {
        calls.append({QStringLiteral("keep_in_front"), widget, ignores_mouse});
    }
    bool activate_selector_window(QWidget *widget) const override
    {
        calls.append({QStringLiteral("activate"), widget, true});
        return true;
    }
    void *install_right_click_monitor(std::function<void()> on_right_click) const override
    {
        if (!monitor_available)
            return nullptr;
        right_click = std::move(on_right_click);
        return const_cast<FakeOverlayWindowSystem *>(this);
    }
    void remove_right_click_monitor(void *token) const override
    {
        if (token == this)
            right_click = nullptr;
    }

    // The calls of one kind, for one widget (any widget when null).
    QList<Call> calls_of(const QString &what, const QWidget *widget = nullptr) const
    {
        QList<Call> found;
        for (const Call &call : calls)
            if (call.what == what && (widget == nullptr || call.widget == widget))
                found.append(call);
        return found;
    }
};

} // namespace tkl::test
