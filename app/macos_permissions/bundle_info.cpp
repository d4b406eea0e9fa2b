/*
 * Tells whether the program runs as a packaged macOS app, and whether its Info.plist holds a text
 * for a given key. bundle_has_usage_description goes from the executable's path to the plist file
 * and then to the key; a failure on the way gives false, not an error.
 */
#include "macos_permissions/bundle_info.h"

#include "macos_permissions/permission_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace tkl
{

bool is_packaged_app()
{
    if (!permission_system().macos)
        return false;
    return permission_system().packaged_build ||
           running_executable_path().contains(QLatin1String(".app/Contents/MacOS/"));
}

// For /Applications/A.app/Contents/MacOS/a this gives /Applications/A.app/Contents/Info.plist,
// provided that file exists.
std::optional<QString> bundle_info_plist_path(const QString &executable_path)
{
    if (executable_path.isEmpty())
        return std::nullopt;
    const QDir folder = QFileInfo(executable_path).absoluteDir();
    if (folder.dirName() != QLatin1String("MacOS"))
        return std::nullopt;
    const QString path = QFileInfo(folder.absolutePath()).absolutePath() + QStringLiteral("/Info.plist");
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool property_list_has_text(const QByteArray &data, const QString &key)
{
    // The size is narrowed to 32 bits for libplist below, so larger data is refused first.
    if (data.isEmpty() || data.size() > std::numeric_limits<std::int32_t>::max())
        return false;
    const auto length = static_cast<std::uint32_t>(data.size());
    plist_t root = nullptr;
    if (plist_is_binary(data.constData(), length))
        plist_from_bin(data.constData(), length, &root);
    else
        plist_from_xml(data.constData(), length, &root);
    if (!root)
        return false;
    // Frees the whole tree on every return below. `item` belongs to that tree and must not be
    // freed by itself.
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT)
        return false;
    plist_t item = plist_dict_get_item(root, key.toUtf8().constData());
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return false;
    char *value = nullptr;
    // Hands out a copy that the caller has to free.
    plist_get_string_val(item, &value);
    if (!value)
        return false;
    const QString text = QString::fromUtf8(value);
    std::free(value);
    // A text of blanks alone counts as missing.
    return !text.trimmed().isEmpty();
}

bool bundle_has_usage_description(const QString &key)
{
    const auto path = bundle_info_plist_path(running_executable_path());
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return property_list_has_text(file.readAll(), key);
}

} // namespace tkl
