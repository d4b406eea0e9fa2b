#pragma once

#include "config/actions.h"
#include "config/paths.h"

#include <QString>
#include <QStringList>

namespace tkl
{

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
    int countdown = 3;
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
               a.shortcuts == b.shortcuts && a.edit_after_capture == b.edit_after_capture;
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
