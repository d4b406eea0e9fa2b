/*
 * Walks up from the folder to the nearest existing one, asks its volume for read-only state and
 * free space, then checks that folder's own permission.
 */
#include "platform/storage_problem.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace tkl::platform
{

std::optional<QString> storage_problem(const QString &folder, qint64 needed_bytes)
{
    constexpr qint64 NEARLY_FULL_BYTES = 1 << 20;
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).absolutePath();
        // The root is its own parent; stopping here keeps the loop from running forever.
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    const QString shown = QDir::toNativeSeparators(folder);
    QStorageInfo storage(existing);
    storage.refresh();
    if (storage.isValid() && storage.isReady()) {
        if (storage.isReadOnly())
            return QStringLiteral("읽기 전용 폴더입니다: ") + shown;
        // With `needed_bytes` 0 the limit is 1048576; with 5000000 it is 5000000.
        if (storage.bytesAvailable() >= 0 &&
            storage.bytesAvailable() < std::max(needed_bytes, NEARLY_FULL_BYTES))
            return QStringLiteral("디스크 공간이 부족합니다: ") + shown;
    }
    if (!QFileInfo(existing).isWritable())
        return QStringLiteral("읽기 전용 폴더입니다: ") + shown;
    return std::nullopt;
}

} // namespace tkl::platform
