#include "config/settings.h"

#include "config/log.h"

#include "platform/error.h"
#include "platform/folders.h"
#include "platform/storage_problem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tkl
{

using json = nlohmann::ordered_json;

namespace
{

std::string utf8(const QString &text)
{
    return text.toStdString();
}
QString from_utf8(const std::string &text)
{
    return QString::fromStdString(text);
}

void make_dir(const QString &path, const char *what)
{
    if (QFileInfo(path).isDir())
        return;
    if (const std::optional<QString> reason = platform::make_folder(path))
        throw Error(
            QStringLiteral("%1 폴더를 만들 수 없습니다: %2\n%3").arg(QString::fromUtf8(what), path, *reason));
}

// What reading a file left out: values of the wrong JSON type (their fields
// keep the defaults) and keys this program does not know; each as its path
// in the file ("fps", "shortcuts.capture_full").
struct Dropped {
    QStringList wrong_type;
    QStringList unknown;
};

// A stored value of the wrong JSON type keeps the field's default.
void take_string(const json &obj, const char *key, QString &field, Dropped &dropped)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return;
    if (it->is_string())
        field = from_utf8(it->get<std::string>());
    else
        dropped.wrong_type.append(QString::fromLatin1(key));
}

void take_int(const json &obj, const char *key, int &field, Dropped &dropped)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v >= INT_MIN && v <= INT_MAX) {
            field = static_cast<int>(v);
            return;
        }
    }
    dropped.wrong_type.append(QString::fromLatin1(key));
}

void take_bool(const json &obj, const char *key, bool &field, Dropped &dropped)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return;
    if (it->is_boolean())
        field = it->get<bool>();
    else
        dropped.wrong_type.append(QString::fromLatin1(key));
}

ShortcutMap shortcuts_from(const json &obj, Dropped &dropped)
{
    ShortcutMap map = default_shortcuts();
    auto it = obj.find("shortcuts");
    if (it == obj.end())
        return map;
    if (!it->is_object()) {
        dropped.wrong_type.append(QStringLiteral("shortcuts"));
        return map;
    }
    for (const auto &[key, value] : it->items()) {
        const QString action = from_utf8(key);
        if (!default_shortcuts().contains(action)) {
            dropped.unknown.append(QStringLiteral("shortcuts.") + action);
            continue;
        }
        if (!value.is_string()) {
            dropped.wrong_type.append(QStringLiteral("shortcuts.") + action);
            continue;
        }
        QString text = from_utf8(value.get<std::string>());
        const auto &legacy = legacy_v140_shortcuts();
        if (legacy.contains(action) && legacy.value(action) == text)
            text = default_shortcuts().value(action);
        map.set(action, text);
    }
    return map;
}

// A save folder written as a relative path is taken in the home folder (the
// parent of the user folder), not in whatever folder the program was started
// from; an empty one is the default folder.
QString absolute_save_dir(const QString &stored, const SettingsLocation &location)
{
    if (stored.isEmpty())
        return QFileInfo(location.default_save_dir).absoluteFilePath();
    if (!QDir::isRelativePath(stored))
        return stored;
    const QString home = QFileInfo(location.user_dir).absolutePath();
    return QDir::cleanPath(QDir(home).absoluteFilePath(stored));
}

// The desktop's permission to cast the screen (a Wayland session's
// recordings), kept in the file beside the user's choices but written by the
// recorder alone: a record saved from a window keeps what the file holds.
constexpr const char *RESTORE_TOKEN_KEY = "screencast_restore_token";

const char *const KNOWN_KEYS[] = {
    "save_dir",        "image_format",      "image_quality", "fps",         "video_codec",
    "system_audio",    "microphone",        "mouse_visible", "countdown",   "countdown_enabled",
    "capture_delay",   "after_capture",     "close_to_tray", "save_notice", "shortcuts",
    RESTORE_TOKEN_KEY, "edit_after_capture"};

// Why a settings file is set aside unread, or nothing when it can be read: a
// FIFO, a device or a folder under the file's name would block or fail.
std::optional<QString> unreadable_kind(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return std::nullopt;
    return QStringLiteral("설정 파일이 일반 파일이 아니어서 읽지 않았습니다.");
}

// The stored record, or nothing when the file's content can't be used.
std::optional<Settings> read_file(const SettingsLocation &location, Dropped &dropped)
{
    QFile file(location.config_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    json root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;

    Settings s = Settings::defaults(location);
    take_string(root, "save_dir", s.save_dir, dropped);
    s.save_dir = absolute_save_dir(s.save_dir, location);
    take_string(root, "image_format", s.image_format, dropped);
    take_int(root, "image_quality", s.image_quality, dropped);
    take_int(root, "fps", s.fps, dropped);
    take_string(root, "video_codec", s.video_codec, dropped);
    take_bool(root, "system_audio", s.system_audio, dropped);
    take_bool(root, "microphone", s.microphone, dropped);
    take_bool(root, "mouse_visible", s.mouse_visible, dropped);
    take_int(root, "countdown", s.countdown, dropped);
    take_bool(root, "countdown_enabled", s.countdown_enabled, dropped);
    take_int(root, "capture_delay", s.capture_delay, dropped);
    if (s.capture_delay < 0 || s.capture_delay > MAX_CAPTURE_DELAY) {
        s.capture_delay = Settings().capture_delay;
        dropped.wrong_type.append(QStringLiteral("capture_delay"));
    }
    take_string(root, "after_capture", s.after_capture, dropped);
    if (!is_after_capture(s.after_capture)) {
        s.after_capture = Settings().after_capture;
        dropped.wrong_type.append(QStringLiteral("after_capture"));
    }
    take_bool(root, "close_to_tray", s.close_to_tray, dropped);
    take_bool(root, "save_notice", s.save_notice, dropped);
    take_bool(root, "edit_after_capture", s.edit_after_capture, dropped);
    s.shortcuts = shortcuts_from(root, dropped);
    for (const auto &[key, value] : root.items())
        if (std::find_if(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS),
                         [&](const char *known) { return key == known; }) == std::end(KNOWN_KEYS))
            dropped.unknown.append(from_utf8(key));
    return s;
}

// A free name beside the settings file for keeping an old one:
// "settings.json.broken", then "settings.json.broken.1", ".2", ...
QString free_kept_name(const SettingsLocation &location)
{
    const QString first = location.config_path + QStringLiteral(".broken");
    for (int n = 0; n < 10000; ++n) {
        const QString kept = n == 0 ? first : first + QLatin1Char('.') + QString::number(n);
        if (!QFileInfo::exists(kept) && !QFileInfo(kept).isSymLink())
            return kept;
    }
    return {};
}

// Keeps an unusable settings file beside the new one, so what it held is not
// lost; no kept file is ever replaced. Returns where it went, or the empty
// text when it could not be moved.
QString keep_broken_file(const SettingsLocation &location)
{
    const QString kept = free_kept_name(location);
    return !kept.isEmpty() && QFile::rename(location.config_path, kept) ? kept : QString();
}

// The line that tells where the old file went.
QString kept_line(const QString &kept)
{
    return kept.isEmpty() ? QStringLiteral("원래 파일은 옮기지 못했습니다.")
                          : QStringLiteral("원래 파일은 다음 위치에 보관했습니다:\n") + kept;
}

void log_notices(const SettingsLocation &location, const QStringList &notices)
{
    for (const QString &notice : notices)
        qCWarning(config_log, "settings file %s: %s", qPrintable(location.config_path), qPrintable(notice));
}

} // namespace

bool is_after_capture(const QString &text)
{
    return text == QLatin1String(AFTER_CAPTURE_SAVE_AND_COPY) ||
           text == QLatin1String(AFTER_CAPTURE_SAVE_ONLY) || text == QLatin1String(AFTER_CAPTURE_COPY_ONLY);
}

SettingsLocation SettingsLocation::of(const AppPaths &paths)
{
    return {paths.USER_DIR, paths.CONFIG_PATH, paths.DEFAULT_SAVE_DIR};
}

Settings Settings::defaults(const SettingsLocation &location)
{
    Settings s;
    s.save_dir = QFileInfo(location.default_save_dir).absoluteFilePath();
    s.location = location;
    return s;
}

Settings Settings::load()
{
    return load(SettingsLocation::of(app_paths()));
}

Settings Settings::load(const SettingsLocation &location)
{
    make_dir(location.user_dir, "설정");
    const QFileInfo file(location.config_path);
    QStringList notices;
    if (file.exists() || file.isSymLink()) {
        std::optional<QString> unreadable = unreadable_kind(location.config_path);
        Dropped dropped;
        std::optional<Settings> stored;
        if (!unreadable) {
            stored = read_file(location, dropped);
            if (!stored)
                unreadable = QStringLiteral("설정 파일이 손상되어 읽을 수 없습니다.");
        }
        if (stored) {
            if (!dropped.wrong_type.isEmpty() || !dropped.unknown.isEmpty()) {
                // The rewrite leaves these out: the file as it was is kept.
                const QString kept = free_kept_name(location);
                const bool copied = !kept.isEmpty() && QFile::copy(location.config_path, kept);
                if (!dropped.wrong_type.isEmpty())
                    notices.append(QStringLiteral("형식이 맞지 않아 기본값으로 되돌린 설정: ") +
                                   dropped.wrong_type.join(QStringLiteral(", ")));
                if (!dropped.unknown.isEmpty())
                    notices.append(QStringLiteral("알 수 없어 지운 설정: ") +
                                   dropped.unknown.join(QStringLiteral(", ")));
                notices.append(kept_line(copied ? kept : QString()));
            }
            try {
                stored->save();
            } catch (const Error &) {
                // The stored save folder may be on a disk that is not there
                // now: keep the user's choices and rewrite the file only.
                try {
                    stored->write_file();
                } catch (const Error &error) {
                    // A file that can be read but not rewritten (read-only
                    // file or folder) still holds the user's choices; saving
                    // a change reports the failure when it happens.
                    qCWarning(config_log, "%s", qPrintable(error.message()));
                }
            }
            stored->load_notices = notices;
            log_notices(location, notices);
            return *stored;
        }
        notices = {*unreadable + QStringLiteral(" 기본 설정으로 시작합니다."),
                   kept_line(keep_broken_file(location))};
    }
    Settings s = defaults(location);
    s.load_notices = notices;
    log_notices(location, notices);
    s.save();
    return s;
}

std::optional<Settings> Settings::peek(const SettingsLocation &location)
{
    const QFileInfo file(location.config_path);
    if (!file.exists() && !file.isSymLink())
        return defaults(location);
    if (unreadable_kind(location.config_path))
        return std::nullopt;
    Dropped dropped;
    std::optional<Settings> stored = read_file(location, dropped);
    if (!dropped.wrong_type.isEmpty() || !dropped.unknown.isEmpty())
        return std::nullopt;
    return stored;
}

QByteArray Settings::to_json() const
{
    json shortcut_obj = json::object();
    for (const auto &[action, text] : shortcuts)
        shortcut_obj[utf8(action)] = utf8(text);

    json root = json::object();
    root["save_dir"] = utf8(save_dir);
    root["image_format"] = utf8(image_format);
    root["image_quality"] = image_quality;
    root["fps"] = fps;
    root["video_codec"] = utf8(video_codec);
    root["system_audio"] = system_audio;
    root["microphone"] = microphone;
    root["mouse_visible"] = mouse_visible;
    root["countdown"] = countdown;
    root["countdown_enabled"] = countdown_enabled;
    root["capture_delay"] = capture_delay;
    root["after_capture"] = utf8(after_capture);
    root["close_to_tray"] = close_to_tray;
    root["save_notice"] = save_notice;
    // Written once it is turned on: the file of a user who never did stays as it was.
    if (edit_after_capture)
        root["edit_after_capture"] = true;
    root["shortcuts"] = std::move(shortcut_obj);
    const std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void Settings::save() const
{
    make_dir(location.user_dir, "설정");
    make_dir(save_dir, "저장");
    write_file();
}

QString stored_restore_token(const SettingsLocation &location)
{
    QFile file(location.config_path);
    if (!unreadable_kind(location.config_path) && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const json root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (root.is_object()) {
            const auto it = root.find(RESTORE_TOKEN_KEY);
            if (it != root.end() && it->is_string())
                return from_utf8(it->get<std::string>());
        }
    }
    return {};
}

void store_screencast_restore_token(const SettingsLocation &location, const QString &token)
{
    Settings::load(location).write_file(token);
}

void Settings::write_file() const
{
    write_file(stored_restore_token(location));
}

void Settings::write_file(const QString &restore_token) const
{
    make_dir(location.user_dir, "설정");
    QSaveFile file(location.config_path);
    QByteArray text = to_json();
    if (!restore_token.isEmpty()) {
        json root = json::parse(text.constData(), text.constData() + text.size());
        root[RESTORE_TOKEN_KEY] = utf8(restore_token);
        const std::string dumped = root.dump(2, ' ', false, json::error_handler_t::replace);
        text = QByteArray(dumped.data(), static_cast<qsizetype>(dumped.size()));
    }
    const auto fail = [&] {
        const QString cause =
            platform::storage_problem(location.user_dir, text.size()).value_or(file.errorString());
        throw Error(QStringLiteral("설정 파일을 쓸 수 없습니다: %1\n%2").arg(location.config_path, cause));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    file.write(text);
    if (!file.commit())
        fail();
}

} // namespace tkl
