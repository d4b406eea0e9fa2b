/*
 * Converts the content of a recording's mark to and from JSON, and holds the file lock it is
 * written through. to_json cuts the folder off each path, and from_json returns bare names, so a
 * reader has to put the lock's own folder in front of them. RecordingLock::write takes the lock at
 * its first call and reuses it while the path stays the same; remove deletes the file and lets go.
 */
#include "recorder/recording_lock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tkl
{
namespace
{

QString name_of(const QString &path)
{
    // "/rec/a.ts" gives "a.ts" and an empty path stays empty. from_json uses the same cut as its
    // test for a plain name: one that comes back unchanged has no folder in it.
    return QFileInfo(path).fileName();
}

} // namespace

QByteArray RecordingLockInfo::to_json() const
{
    QJsonArray part_names;
    for (const QString &part : parts)
        part_names.append(name_of(part));
    QJsonArray child_marks;
    for (const RecordingChild &child : children)
        child_marks.append(QJsonObject{{QStringLiteral("pid"), child.pid},
                                       {QStringLiteral("name"), child.identity.name},
                                       {QStringLiteral("started"), child.identity.started}});
    QJsonObject object{
        {QStringLiteral("pid"), pid},          {QStringLiteral("output"), name_of(output)},
        {QStringLiteral("parts"), part_names}, {QStringLiteral("join_list"), name_of(join_list)},
        {QStringLiteral("log"), name_of(log)}, {QStringLiteral("children"), child_marks}};
    // from_json reads missing keys as an empty folder and false, so a lock without segments needs
    // neither. A microphone flag without a segment folder is not stored.
    if (!segment_dir.isEmpty()) {
        object.insert(QStringLiteral("segment_dir"), name_of(segment_dir));
        object.insert(QStringLiteral("microphone"), microphone);
    }
    if (stop_failed)
        object.insert(QStringLiteral("stop_failed"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RecordingLockInfo> RecordingLockInfo::from_json(const QByteArray &json)
{
    // Bytes that aren't JSON give a null document with an empty object, which the check of
    // "output" below turns down.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QJsonValue output = object.value(QStringLiteral("output"));
    const QJsonValue parts = object.value(QStringLiteral("parts"));
    if (!output.isString() || output.toString().isEmpty() || !parts.isArray())
        return std::nullopt;
    RecordingLockInfo info;
    info.pid = object.value(QStringLiteral("pid")).toInteger();
    // Only plain names count: nothing outside the lock's folder is touched.
    const auto plain = [](const QString &name) { return name_of(name) == name; };
    info.output = output.toString();
    for (const QJsonValue &part : parts.toArray()) {
        // An unusable part is dropped by itself, while a name with a folder in the fields checked
        // at the end rejects the whole lock.
        if (part.isString() && plain(part.toString()) && !part.toString().isEmpty())
            info.parts << part.toString();
    }
    info.join_list = object.value(QStringLiteral("join_list")).toString();
    info.log = object.value(QStringLiteral("log")).toString();
    info.segment_dir = object.value(QStringLiteral("segment_dir")).toString();
    info.microphone = object.value(QStringLiteral("microphone")).toBool();
    info.stop_failed = object.value(QStringLiteral("stop_failed")).toBool();
    for (const QJsonValue &value : object.value(QStringLiteral("children")).toArray()) {
        const QJsonObject child = value.toObject();
        const RecordingChild mark{child.value(QStringLiteral("pid")).toInteger(),
                                  {child.value(QStringLiteral("name")).toString(),
                                   child.value(QStringLiteral("started")).toInteger()}};
        // A mark without all three can't tell its process from another.
        if (mark.pid > 0 && !mark.identity.name.isEmpty() && mark.identity.started > 0)
            info.children << mark;
    }
    // Empty names pass, as optional fields may be missing. "." and ".." need their own test
    // because the file name of each is itself; as a segment folder they would point the recovery's
    // clean-up at the lock's folder or its parent.
    if (!plain(info.output) || !plain(info.join_list) || !plain(info.log) || !plain(info.segment_dir) ||
        info.segment_dir == QLatin1String("..") || info.segment_dir == QLatin1String("."))
        return std::nullopt;
    return info;
}

bool RecordingLock::write(const QString &path, RecordingLockInfo info)
{
    if (_lock && _lock->path() != path)
        _lock.reset(); // the lock of an earlier recording stays for recovery
    if (!_lock) {
        platform::FileLock::Outcome outcome;
        _lock = platform::FileLock::try_lock(path, true, &outcome);
        if (!_lock)
            return false;
    }
    // Replaces whatever id the caller gave. `info` is a copy, so the caller's own is unchanged.
    info.pid = QCoreApplication::applicationPid();
    return _lock->write(info.to_json());
}

void RecordingLock::remove()
{
    if (_lock)
        _lock->remove();
    // Without this, a later write for the same path would reuse the object of the deleted file
    // instead of taking a new lock.
    _lock.reset();
}

} // namespace tkl
