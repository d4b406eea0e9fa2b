#pragma once

#include <QDBusMessage>
#include <QObject>

#include <functional>

namespace tkl::portal
{

// Hands each D-Bus signal it is connected to on to a function. Qt's D-Bus
// connects signals to a slot named by its signature only; this one takes the
// whole message, whatever the signal carries. Disconnected when destroyed.
class SignalRelay : public QObject
{
    Q_OBJECT

public:
    SignalRelay(std::function<void(const QDBusMessage &)> handler, QObject *parent)
        : QObject(parent), _handler(std::move(handler))
    {
    }

public Q_SLOTS:
    void relay(const QDBusMessage &message) { _handler(message); }

private:
    std::function<void(const QDBusMessage &)> _handler;
};

} // namespace tkl::portal
