/*
 * Supplies the fixed tables of shortcut actions and the text functions that compare, show and
 * check shortcuts. The tables are function-local statics, built on first call and handed out by
 * reference. normalize_sequence() is the common ground: display and validation both pass text
 * through it first, so two spellings of one combination count as equal. Validation walks the
 * actions of default_shortcuts(), and words a duplicate with the display and label functions.
 */
#include "hotkeys/shortcut_model.h"

#include <QHash>
#include <QKeySequence>

namespace tkl
{

const std::vector<ShortcutGroup> &shortcut_groups()
{
    // The first string of a pair is the identifier action_label() searches for; an action left out
    // here appears under its raw identifier in the duplicate message.
    static const std::vector<ShortcutGroup> groups{
        {QStringLiteral("캡처"),
         {{QStringLiteral("capture_area"), QStringLiteral("영역 캡처")},
          {QStringLiteral("capture_full"), QStringLiteral("전체 화면 캡처")},
          {QStringLiteral("capture_window"), QStringLiteral("창 캡처")}}},
        {QStringLiteral("녹화"),
         {{QStringLiteral("record_area"), QStringLiteral("영역 녹화")},
          {QStringLiteral("record_full"), QStringLiteral("전체 화면 녹화")},
          {QStringLiteral("record_window"), QStringLiteral("창 녹화")},
          {QStringLiteral("pause_recording"), QStringLiteral("일시정지 / 계속 녹화")},
          {QStringLiteral("stop_recording"), QStringLiteral("녹화 중지")}}},
        {QStringLiteral("녹화 중 그리기"),
         {{QStringLiteral("tool_select"), QStringLiteral("선택")},
          {QStringLiteral("tool_pen"), QStringLiteral("펜")},
          {QStringLiteral("tool_highlighter"), QStringLiteral("형광펜")},
          {QStringLiteral("tool_arrow"), QStringLiteral("화살표")},
          {QStringLiteral("tool_rect"), QStringLiteral("사각형")},
          {QStringLiteral("tool_ellipse"), QStringLiteral("원")},
          {QStringLiteral("tool_eraser"), QStringLiteral("지우개")},
          {QStringLiteral("annotation_undo"), QStringLiteral("되돌리기")},
          {QStringLiteral("annotation_clear"), QStringLiteral("전체 지우기")}}},
    };
    return groups;
}

const QStringList &base_actions()
{
    static const QStringList actions{
        QStringLiteral("capture_area"), QStringLiteral("capture_full"), QStringLiteral("capture_window"),
        QStringLiteral("record_area"),  QStringLiteral("record_full"),  QStringLiteral("record_window"),
    };
    return actions;
}

const QStringList &recording_actions()
{
    // Derived by subtraction in the order of default_shortcuts(), so an action added there counts
    // as recording-only unless base_actions() lists it too.
    static const QStringList actions = [] {
        QStringList list;
        for (const QString &action : default_shortcuts().actions())
            if (!base_actions().contains(action))
                list << action;
        return list;
    }();
    return actions;
}

const QStringList &drawing_actions()
{
    static const QStringList actions{QStringLiteral("annotation_undo"), QStringLiteral("annotation_clear")};
    return actions;
}

QString normalize_sequence(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    // The round trip through QKeySequence settles case and modifier order: "shift+ctrl+a" becomes
    // "Ctrl+Shift+A".
    return QKeySequence::fromString(text, QKeySequence::PortableText).toString(QKeySequence::PortableText);
}

QString display_sequence(const QString &text, ShortcutSymbols symbols)
{
    const QString normalized = normalize_sequence(text);
    if (normalized.isEmpty())
        return QStringLiteral("미지정");
    // Qt on macOS calls the Command key Ctrl and the Control key Meta, hence Ctrl becomes ⌘ and
    // Meta becomes ⌃.
    static const QHash<QString, QString> mac{
        {QStringLiteral("Ctrl"), QStringLiteral("\u2318")},
        {QStringLiteral("Alt"), QStringLiteral("\u2325")},
        {QStringLiteral("Meta"), QStringLiteral("\u2303")},
        {QStringLiteral("Shift"), QStringLiteral("\u21E7")},
        {QStringLiteral("Backspace"), QStringLiteral("Delete")},
        {QStringLiteral("Del"), QStringLiteral("Delete")},
    };
    static const QHash<QString, QString> spelled{{QStringLiteral("Del"), QStringLiteral("Delete")}};
    const QHash<QString, QString> &names = symbols == ShortcutSymbols::mac ? mac : spelled;
    QStringList pieces = normalized.split(QLatin1Char('+'));
    // A piece without an entry falls back to itself: with the mac table "Ctrl+Shift+A" gives "⌘ +
    // ⇧ + A".
    for (QString &piece : pieces)
        piece = names.value(piece, piece);
    return pieces.join(QStringLiteral(" + "));
}

QString mac_display_sequence(const QString &text)
{
    return display_sequence(text, ShortcutSymbols::mac);
}

QString action_label(const QString &action)
{
    for (const ShortcutGroup &group : shortcut_groups())
        for (const auto &[name, label] : group.actions)
            if (name == action)
                return label;
    return action;
}

ShortcutValidation validate_shortcut_map(const ShortcutMap &map, ShortcutSymbols symbols)
{
    QHash<QString, QString> seen; // normalised text -> action
    // Entries of the map for actions unknown to default_shortcuts() are not looked at.
    for (const QString &action : default_shortcuts().actions()) {
        // Blank and unreadable text both normalise to empty and so get the same message.
        const QString normalized = normalize_sequence(map.value(action));
        if (normalized.isEmpty())
            return {false, QStringLiteral("모든 단축키를 지정해주세요.")};
        // A sequence such as "Ctrl+K, Ctrl+C" reads as two combinations pressed one after the
        // other and is refused here.
        if (QKeySequence::fromString(normalized, QKeySequence::PortableText).count() != 1)
            return {false, QStringLiteral("단축키는 한 번에 누르는 키 조합만 사용할 수 있습니다.")};
        if (seen.contains(normalized))
            return {false, QStringLiteral("중복된 단축키가 있습니다.\n%1: %2, %3")
                               .arg(display_sequence(normalized, symbols),
                                    action_label(seen.value(normalized)), action_label(action))};
        // Inserted only after the lookup, so an action cannot clash with itself and the message
        // names the earlier action first.
        seen.insert(normalized, action);
    }
    return {true, {}};
}

} // namespace tkl
