#include "config/settings.h"

#include "config/log.h"

#include "platform/error.h"
#include "platform/folders.h"
#include "platform/storage_problem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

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

// A stored value of the wrong JSON type keeps the field's default.
void take_string(const json &obj, const char *key, QString &field)
{
    if (auto it = obj.find(key); it != obj.end() && it->is_string())
        field = from_utf8(it->get<std::string>());
}

void take_int(const json &obj, const char *key, int &field)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v >= INT_MIN && v <= INT_MAX)
            field = static_cast<int>(v);
    }
}

void take_bool(const json &obj, const char *key, bool &field)
{
    if (auto it = obj.find(key); it != obj.end() && it->is_boolean())
        field = it->get<bool>();
}

ShortcutMap shortcuts_from(const json &obj)
{
    ShortcutMap map = default_shortcuts();
    auto it = obj.find("shortcuts");
    if (it == obj.end() || !it->is_object())
        return map;
    for (const auto &[key, value] : it->items()) {
        const QString action = from_utf8(key);
        if (!default_shortcuts().contains(action) || !value.is_string())
            continue;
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

// The stored record, or nothing when the file's content can't be used.
std::optional<Settings> read_file(const SettingsLocation &location)
{
    QFile file(location.config_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    json root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;

    Settings s = Settings::defaults(location);
    take_string(root, "save_dir", s.save_dir);
    s.save_dir = absolute_save_dir(s.save_dir, location);
    take_string(root, "image_format", s.image_format);
    take_int(root, "image_quality", s.image_quality);
    take_int(root, "fps", s.fps);
    take_string(root, "video_codec", s.video_codec);
    take_bool(root, "system_audio", s.system_audio);
    take_bool(root, "microphone", s.microphone);
    take_bool(root, "mouse_visible", s.mouse_visible);
    take_int(root, "countdown", s.countdown);
    s.shortcuts = shortcuts_from(root);
    return s;
}

// Keeps an unusable settings file beside the new one, so what it held is not
// lost: "settings.json.broken", then "settings.json.broken.1", ".2", ...; no
// kept file is ever replaced.
void keep_broken_file(const SettingsLocation &location)
{
    if (!QFileInfo::exists(location.config_path))
        return;
    const QString first = location.config_path + QStringLiteral(".broken");
    for (int n = 0; n < 10000; ++n) {
        const QString kept = n == 0 ? first : first + QLatin1Char('.') + QString::number(n);
        if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
            continue;
        if (QFile::rename(location.config_path, kept))
            return;
    }
}

} // namespace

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
    if (QFileInfo::exists(location.config_path)) {
        if (std::optional<Settings> stored = read_file(location)) {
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
            return *stored;
        }
        keep_broken_file(location);
    }
    Settings s = defaults(location);
    s.save();
    return s;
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

void Settings::write_file() const
{
    make_dir(location.user_dir, "설정");
    QSaveFile file(location.config_path);
    const QByteArray text = to_json();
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
