#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tkl
{

// True on macOS when this is the packaged application: the packaged build,
// or an executable inside "<name>.app/Contents/MacOS/".
bool is_packaged_app();

// The bundle's Contents/Info.plist for an executable that lies in a folder
// named "MacOS", when that is a regular file.
std::optional<QString> bundle_info_plist_path(const QString &executable_path);

// True when `data` is a property list (XML or binary) whose top-level
// dictionary holds a text under `key` that is not blank.
bool property_list_has_text(const QByteArray &data, const QString &key);

// property_list_has_text for the running bundle's Info.plist; false when
// there is none or it cannot be read.
bool bundle_has_usage_description(const QString &key);

} // namespace tkl
