#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tkl
{

// An ordered map from action name to shortcut text. The order is that of
// default_shortcuts() for every map the program builds.
class ShortcutMap
{
public:
    using Entry = std::pair<QString, QString>;

    ShortcutMap() = default;
    ShortcutMap(std::initializer_list<Entry> entries) : _entries(entries) {}

    bool contains(const QString &action) const;
    // The text of `action`, or an empty text when it has none.
    QString value(const QString &action) const;
    // Replaces the text of an existing action or appends a new one.
    void set(const QString &action, const QString &text);
    QStringList actions() const;

    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }

    friend bool operator==(const ShortcutMap &, const ShortcutMap &) = default;

private:
    std::vector<Entry> _entries;
};

// The seventeen actions with their default shortcuts, in their fixed order.
const ShortcutMap &default_shortcuts();
// The defaults of release 1.4.0, used only to migrate stored settings.
const ShortcutMap &legacy_v140_shortcuts();

} // namespace tkl
