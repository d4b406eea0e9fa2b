#pragma once

#include "config/actions.h"
#include "config/paths.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tkl
{

// What a screenshot becomes (the `after_capture` setting): saved and copied
// to the clipboard, saved only, or copied to the clipboard only (no file).
inline constexpr const char *AFTER_CAPTURE_SAVE_AND_COPY = "save_and_copy";
inline constexpr const char *AFTER_CAPTURE_SAVE_ONLY = "save_only";
inline constexpr const char *AFTER_CAPTURE_COPY_ONLY = "copy_only";
bool is_after_capture(const QString &text);

// The longest capture delay, in seconds, and the recording countdown's range.
inline constexpr int MAX_CAPTURE_DELAY = 60;
inline constexpr int MIN_COUNTDOWN = 1;
inline constexpr int MAX_COUNTDOWN = 10;

// Where a Settings record lives on disk.
struct SettingsLocation {
    QString user_dir;
    QString config_path;
    QString default_save_dir;

    static SettingsLocation of(const AppPaths &paths);
};

// The user's persistent choices. One record per process, loaded by the main
// window and saved whenever a toggle or a dialog changes it.
struct Settings {
    QString save_dir;
    QString image_format = QStringLiteral("PNG");
    int image_quality = 95;
    int fps = 30;
    QString video_codec = QStringLiteral("libx264");
    bool system_audio = false;
    bool microphone = false;
    bool mouse_visible = true;
    // Seconds counted down over the target before a recording starts, when
    // `countdown_enabled`; off, a recording starts at once.
    int countdown = 3;
    bool countdown_enabled = false;
    // Seconds counted down before a screenshot is taken (0: at once).
    int capture_delay = 0;
    // What a screenshot becomes: AFTER_CAPTURE_* below.
    QString after_capture = QStringLiteral("save_and_copy");
    // Closing the window leaves the program running in the tray (where the
    // desktop has one).
    bool close_to_tray = false;
    // The desktop's notice naming each saved screenshot.
    bool save_notice = true;
    // Each screenshot opens in the editor before it is saved.
    bool edit_after_capture = false;
    ShortcutMap shortcuts = default_shortcuts();

    // The file this record is saved to.
    SettingsLocation location;
    // What loading set aside or reset, one line each for the user (the old
    // file's place included); empty when the file was used as it was. Not
    // saved, not compared.
    QStringList load_notices;

    // Loads the settings file of this process (see app_paths()), rewriting it
    // in the current form. Throws tkl::Error when not even the file of
    // defaults can be written.
    static Settings load();
    static Settings load(const SettingsLocation &location);

    static Settings defaults(const SettingsLocation &location);

    // The record load() would give, read without writing anything: the
    // stored one, or the defaults when there is no file yet; nothing when
    // load() would not take the file as it is (not a regular file, damaged,
    // values of the wrong type or unknown keys), for load() to set right and
    // tell about.
    static std::optional<Settings> peek(const SettingsLocation &location);

    // Writes the record to its file atomically, creating the user folder and
    // the save folder first. Throws tkl::Error with the system's message.
    void save() const;

    // The file's text for this record.
    QByteArray to_json() const;

    friend bool operator==(const Settings &a, const Settings &b)
    {
        return a.save_dir == b.save_dir && a.image_format == b.image_format &&
               a.image_quality == b.image_quality && a.fps == b.fps && a.video_codec == b.video_codec &&
               a.system_audio == b.system_audio && a.microphone == b.microphone &&
               a.mouse_visible == b.mouse_visible && a.countdown == b.countdown &&
               a.countdown_enabled == b.countdown_enabled && a.capture_delay == b.capture_delay &&
               a.after_capture == b.after_capture && a.close_to_tray == b.close_to_tray &&
               a.save_notice == b.save_notice && a.shortcuts == b.shortcuts &&
               a.edit_after_capture == b.edit_after_capture;
    }

private:
    // Keeps the stored screen-cast permission.
    void write_file() const;
    void write_file(const QString &restore_token) const;
    friend void store_screencast_restore_token(const SettingsLocation &location, const QString &token);
};

// The permission the desktop gave to cast the screen without asking again
// (the ScreenCast portal's restore token), kept in the settings file at
// `location`; empty when there is none. Storing it rewrites the file with
// the stored choices and `token` (empty removes it); throws tkl::Error as
// Settings::save() does.
QString stored_restore_token(const SettingsLocation &location);
void store_screencast_restore_token(const SettingsLocation &location, const QString &token);

} // namespace tkl
