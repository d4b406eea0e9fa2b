#include "instance/instance_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tkl
{
namespace
{

const std::pair<ReplyStatus, const char *> STATUS_NAMES[] = {
    {ReplyStatus::ok, "ok"},
    {ReplyStatus::failed, "failed"},
    {ReplyStatus::cancelled, "cancelled"},
    {ReplyStatus::refused, "refused"},
};

QByteArray line_of(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

const QStringList &instance_actions()
{
    static const QStringList actions{
        QStringLiteral("capture_full"),    QStringLiteral("capture_area"),   QStringLiteral("capture_window"),
        QStringLiteral("record_full"),     QStringLiteral("record_area"),    QStringLiteral("record_window"),
        QStringLiteral("pause_recording"), QStringLiteral("stop_recording"), QStringLiteral("show"),
        QStringLiteral("settings"),        QStringLiteral("shortcuts"),
    };
    return actions;
}

QByteArray encode_request(const QString &action)
{
    return line_of(QJsonObject{{QStringLiteral("action"), action}});
}

QByteArray encode_reply(const InstanceReply &reply)
{
    QString status;
    for (const auto &[value, name] : STATUS_NAMES)
        if (value == reply.status)
            status = QLatin1String(name);
    return line_of(QJsonObject{{QStringLiteral("status"), status},
                               {QStringLiteral("message"), reply.message},
                               {QStringLiteral("path"), reply.path}});
}

ParsedRequest parse_request(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {{}, QStringLiteral("not a JSON object")};
    const QJsonValue action = document.object().value(QStringLiteral("action"));
    if (!action.isString())
        return {{}, QStringLiteral("no action")};
    if (!instance_actions().contains(action.toString()))
        return {{}, QStringLiteral("unknown action")};
    return {action.toString(), {}};
}

std::optional<InstanceReply> parse_reply(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString status = object.value(QStringLiteral("status")).toString();
    for (const auto &[value, name] : STATUS_NAMES) {
        if (status == QLatin1String(name))
            return InstanceReply{value, object.value(QStringLiteral("message")).toString(),
                                 object.value(QStringLiteral("path")).toString()};
    }
    return std::nullopt;
}

} // namespace tkl
