/*
 * Turns requests and replies into single lines of JSON and back. The encoders write what they are
 * given without checking it; the checking is left to parse_request, which turns down anything
 * malformed with a short English reason instead of throwing. parse_reply is more lenient and
 * insists only on a known status. Both directions share the status table, and the list of actions
 * decides which requests pass.
 */
#include "instance/instance_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtNumeric>

#include <climits>
#include <cmath>

namespace tkl
{
namespace
{

// Read in both directions. A new ReplyStatus needs an entry here, or encode_reply sends a status
// that parse_reply does not accept.
const std::pair<ReplyStatus, const char *> STATUS_NAMES[] = {
    {ReplyStatus::ok, "ok"},
    {ReplyStatus::failed, "failed"},
    {ReplyStatus::cancelled, "cancelled"},
    {ReplyStatus::refused, "refused"},
    {ReplyStatus::invalid, "invalid"},
};

// In the order of QRect's constructor arguments, which parse_request relies on when it fills
// `numbers`.
const char *const REGION_KEYS[] = {"x", "y", "width", "height"};

// Compact JSON has no line breaks, and a line feed inside a string is written as an escape, so the
// one added here is the only one and marks the end of the message.
QByteArray line_of(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The names carry meaning: parse_request allows capture options for those starting with
// "capture_", so a new action's prefix decides whether it may have them.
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

QByteArray encode_request(const QString &action, const std::optional<QRect> &region,
                          const CaptureOptions &options)
{
    QJsonObject request{{QStringLiteral("action"), action}};
    if (region)
        request.insert(QStringLiteral("region"), QJsonObject{{QStringLiteral("x"), region->x()},
                                                             {QStringLiteral("y"), region->y()},
                                                             {QStringLiteral("width"), region->width()},
                                                             {QStringLiteral("height"), region->height()}});
    // Tests whether a delay is set, not its value: a delay of 0 is sent.
    if (options.delay)
        request.insert(QStringLiteral("delay"), *options.delay);
    if (!options.after.isEmpty())
        request.insert(QStringLiteral("after"), options.after);
    // Left out when false, because parse_request refuses the mere presence of the key for an
    // action that is no capture.
    if (options.edit)
        request.insert(QStringLiteral("edit"), true);
    return line_of(request);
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

// Checks run from the outside in, and the first failure returns an empty action with its reason.
// Unknown keys at the top level are ignored.
ParsedRequest parse_request(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {{}, QStringLiteral("not a JSON object"), std::nullopt, {}};
    const QJsonValue action = document.object().value(QStringLiteral("action"));
    if (!action.isString())
        return {{}, QStringLiteral("no action"), std::nullopt, {}};
    if (!instance_actions().contains(action.toString()))
        return {{}, QStringLiteral("unknown action"), std::nullopt, {}};
    CaptureOptions options;
    const QJsonValue delay = document.object().value(QStringLiteral("delay"));
    const QJsonValue after = document.object().value(QStringLiteral("after"));
    const QJsonValue edit = document.object().value(QStringLiteral("edit"));
    // Presence counts, not value: "edit":false with "show" is refused, and a null is present too
    // and fails its type check below.
    if (!delay.isUndefined() || !after.isUndefined() || !edit.isUndefined()) {
        if (!action.toString().startsWith(QLatin1String("capture_")))
            return {{}, QStringLiteral("capture options for an action that is no capture"), std::nullopt, {}};
        if (!delay.isUndefined()) {
            const double seconds = delay.toDouble(-1);
            // 3 and 3.0 pass; 2.5 fails the trunc test, and -1 and 61 the range of 0 to 60. A
            // string gets the fallback -1 and fails isDouble() as well.
            if (!delay.isDouble() || seconds != std::trunc(seconds) || seconds < 0 ||
                seconds > MAX_REQUEST_DELAY)
                return {{}, QStringLiteral("a malformed delay"), std::nullopt, {}};
            options.delay = int(seconds);
        }
        if (!after.isUndefined()) {
            // A value that is not a string reads as an empty text here and so matches none of the
            // choices.
            const QString text = after.toString();
            if (text != QLatin1String("save_and_copy") && text != QLatin1String("save_only") &&
                text != QLatin1String("copy_only"))
                return {{}, QStringLiteral("an unknown after-capture choice"), std::nullopt, {}};
            options.after = text;
        }
        if (!edit.isUndefined()) {
            if (!edit.isBool())
                return {{}, QStringLiteral("a malformed edit flag"), std::nullopt, {}};
            options.edit = edit.toBool();
        }
    }
    const QJsonValue region = document.object().value(QStringLiteral("region"));
    // The region is optional for the area actions too; without one the result has no rectangle.
    if (region.isUndefined())
        return {action.toString(), {}, std::nullopt, options};
    if (action.toString() != QLatin1String("capture_area") &&
        action.toString() != QLatin1String("record_area"))
        return {{}, QStringLiteral("a region for an action without one"), std::nullopt, {}};
    // Four members here, and each of the four keys found as a number below, together mean exactly
    // those keys: a missing one reads as undefined and fails isDouble().
    if (!region.isObject() || region.toObject().size() != 4)
        return {{}, QStringLiteral("a malformed region"), std::nullopt, {}};
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue number = region.toObject().value(QLatin1String(REGION_KEYS[i]));
        // JSON numbers are doubles: only whole numbers within int count.
        const double value = number.toDouble(0.5);
        // The range is tested before the cast, since converting a double outside int's range is
        // undefined behaviour. 10.5 fails as a fraction, 3000000000 as too large.
        if (!number.isDouble() || value != std::trunc(value) || value < INT_MIN || value > INT_MAX)
            return {{}, QStringLiteral("a malformed region"), std::nullopt, {}};
        numbers[i] = int(value);
    }
    // Used only to find overflow: x 2147483600 with width 100 would end at 2147483700, past the
    // int limit of 2147483647, and is refused. QRect works out its edges in int.
    int right = 0;
    int bottom = 0;
    if (numbers[2] < 1 || numbers[3] < 1 || qAddOverflow(numbers[0], numbers[2], &right) ||
        qAddOverflow(numbers[1], numbers[3], &bottom))
        return {{}, QStringLiteral("a malformed region"), std::nullopt, {}};
    return {action.toString(), {}, QRect(numbers[0], numbers[1], numbers[2], numbers[3]), options};
}

// A missing message or path comes out empty and is no reason to refuse the reply.
std::optional<InstanceReply> parse_reply(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // Text that does not parse gives a null document, which is no object either, so no separate
    // error check is needed.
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
