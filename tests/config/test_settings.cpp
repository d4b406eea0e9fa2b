/*
 * Runs the settings through their life on disk: load, repair, rewrite, save and peek, inside a
 * temporary home folder that is emptied before each test run. Most tests write raw bytes to the
 * settings file, load them, and then compare three things: the record, the notices meant for the
 * user, and the files left on disk. A load that has to reset or drop something keeps the old file
 * beside the new one under a name with ".broken". Exact texts are compared in many places, so a
 * change to the wording, the key order or the defaults must be made here too.
 */
#include "config/settings.h"
#include "platform/error.h"
#include "support/mounts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace tkl;

namespace
{

// Gives an empty array for a file that can't be opened as well as for an empty one, so a test that
// needs a file to be absent asks QFileInfo instead.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file and makes its folder when needed, as the home folder starts out empty.
// Empty bytes still create a file, which is not the same case as having no file.
void write_all(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir _home;
    // Set anew by init() from the home folder; the tests reach the settings folder and file
    // through it.
    SettingsLocation _loc;

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files of the one before. The validity check must come first: the path of an invalid
    // temporary folder is empty, and QDir would take that as the current folder and remove it.
    // Removing also deletes the home folder itself, hence the mkpath() after it.
    void init()
    {
        QVERIFY(_home.isValid());
        QDir(_home.path()).removeRecursively();
        QDir().mkpath(_home.path());
        _loc = SettingsLocation::of(paths_for_home(_home.path(), {}, {}));
    }

    void fresh_start_writes_exact_default_file()
    {
        const Settings s = Settings::load(_loc);
        QVERIFY(QFileInfo(_loc.user_dir).isDir());
        QVERIFY(QFileInfo(_home.path() + "/Videos/TarnwickLabQK").isDir());
        QCOMPARE(s.save_dir, _home.path() + "/Videos/TarnwickLabQK");

        // Written out by hand instead of taken from to_json(), so that key order, indentation and
        // the missing final newline are fixed. Only the save folder is put in from the record,
        // because the temporary path differs in each run. A new setting with a default has to be
        // added here at its place.
        QByteArray expected = "{\n"
                              "  \"save_dir\": \"" +
                              s.save_dir.toUtf8() +
                              "\",\n"
                              "  \"image_format\": \"PNG\",\n"
                              "  \"image_quality\": 95,\n"
                              "  \"fps\": 30,\n"
                              "  \"video_codec\": \"libx264\",\n"
                              "  \"system_audio\": false,\n"
                              "  \"microphone\": false,\n"
                              "  \"mouse_visible\": true,\n"
                              "  \"countdown\": 3,\n"
                              "  \"countdown_enabled\": false,\n"
                              "  \"capture_delay\": 0,\n"
                              "  \"after_capture\": \"save_and_copy\",\n"
                              "  \"close_to_tray\": false,\n"
                              "  \"save_notice\": true,\n"
                              "  \"shortcuts\": {\n"
                              "    \"capture_area\": \"Ctrl+Alt+1\",\n"
                              "    \"capture_full\": \"Ctrl+Alt+2\",\n"
                              "    \"capture_window\": \"Ctrl+Alt+3\",\n"
                              "    \"record_area\": \"Ctrl+Alt+4\",\n"
                              "    \"record_full\": \"Ctrl+Alt+5\",\n"
                              "    \"record_window\": \"Ctrl+Alt+6\",\n"
                              "    \"pause_recording\": \"Ctrl+Alt+Space\",\n"
                              "    \"stop_recording\": \"Ctrl+Alt+Q\",\n"
                              "    \"tool_select\": \"Ctrl+Alt+V\",\n"
                              "    \"tool_pen\": \"Ctrl+Alt+P\",\n"
                              "    \"tool_highlighter\": \"Ctrl+Alt+H\",\n"
                              "    \"tool_arrow\": \"Ctrl+Alt+A\",\n"
                              "    \"tool_rect\": \"Ctrl+Alt+R\",\n"
                              "    \"tool_ellipse\": \"Ctrl+Alt+O\",\n"
                              "    \"tool_eraser\": \"Ctrl+Alt+E\",\n"
                              "    \"annotation_undo\": \"Ctrl+Z\",\n"
                              "    \"annotation_clear\": \"Ctrl+Alt+Backspace\"\n"
                              "  }\n"
                              "}";
        QCOMPARE(read_all(_loc.config_path), expected);
    }

    void stored_file_is_merged_and_rewritten()
    {
        const QString korean = _home.path() + QStringLiteral("/캡처 모음");
        // One file mixes the cases: an unknown key at the top and among the shortcuts, a number
        // where a shortcut text belongs, old default shortcuts, and valid choices. The Korean
        // folder name checks that UTF-8 text survives both reading and rewriting.
        write_all(_loc.config_path,
                  "{\"theme\": \"dark\", \"fps\": 48, \"image_format\": \"JPG\", "
                  "\"mouse_visible\": false, \"save_dir\": \"" +
                      korean.toUtf8() +
                      "\", "
                      "\"shortcuts\": {\"capture_area\": \"Meta+Alt+1\", \"capture_full\": \"Ctrl+Shift+9\", "
                      "\"bogus\": \"Ctrl+B\", \"capture_window\": 5, \"record_area\": \"meta+alt+4\", "
                      "\"tool_pen\": \"Meta+Alt+P\"}}");
        const Settings s = Settings::load(_loc);
        QCOMPARE(s.fps, 48);
        QCOMPARE(s.image_format, QStringLiteral("JPG"));
        QCOMPARE(s.mouse_visible, false);
        QCOMPARE(s.save_dir, korean);
        QVERIFY(QFileInfo(korean).isDir());

        // Legacy defaults migrate, other texts are taken over as they are.
        QCOMPARE(s.shortcuts.value("capture_area"), QStringLiteral("Ctrl+Alt+1"));
        QCOMPARE(s.shortcuts.value("capture_full"), QStringLiteral("Ctrl+Shift+9"));
        QCOMPARE(s.shortcuts.value("capture_window"), QStringLiteral("Ctrl+Alt+3"));
        // Matching an old default is exact: "Meta+Alt+1" becomes "Ctrl+Alt+1", but the lower-case
        // "meta+alt+4" counts as the user's own text and stays.
        QCOMPARE(s.shortcuts.value("record_area"), QStringLiteral("meta+alt+4"));
        QCOMPARE(s.shortcuts.value("tool_pen"), QStringLiteral("Ctrl+Alt+P"));
        QCOMPARE(s.shortcuts.actions(), default_shortcuts().actions());

        const QByteArray text = read_all(_loc.config_path);
        QVERIFY(!text.contains("theme"));
        QVERIFY(!text.contains("bogus"));
        QVERIFY(text.contains("\"save_dir\": \"" + korean.toUtf8() + "\""));
        QVERIFY(text.endsWith("}\n}") || text.endsWith("  }\n}"));
        QVERIFY(!text.endsWith('\n'));
        // Loading the rewritten file must change nothing more, so the repair is complete after one
        // pass.
        QCOMPARE(Settings::load(_loc), s);
    }

    void capture_and_tray_choices_are_read_and_checked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("countdown_on");
        QTest::addColumn<QString>("reset"); // the key named as set back, or empty
        QTest::newRow("chosen") << QByteArray("{\"capture_delay\": 5, \"after_capture\": \"copy_only\", "
                                              "\"countdown_enabled\": true, \"close_to_tray\": true, "
                                              "\"save_notice\": false}")
                                << 5 << "copy_only" << true << QString();
        // A value out of range goes back to the default and is not cut to the nearest limit: 61
        // gives 0, not 60. The valid choice beside it, "save_only", is still taken.
        QTest::newRow("delay beyond a minute")
            << QByteArray("{\"capture_delay\": 61, \"after_capture\": \"save_only\"}") << 0 << "save_only"
            << false << "capture_delay";
        QTest::newRow("negative delay")
            << QByteArray("{\"capture_delay\": -3}") << 0 << "save_and_copy" << false << "capture_delay";
        QTest::newRow("unknown after-capture")
            << QByteArray("{\"capture_delay\": 10, \"after_capture\": \"print\"}") << 10 << "save_and_copy"
            << false << "after_capture";
        QTest::newRow("switch as text") << QByteArray("{\"countdown_enabled\": \"yes\"}") << 0
                                        << "save_and_copy" << false << "countdown_enabled";
    }
    void capture_and_tray_choices_are_read_and_checked()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, delay);
        QFETCH(QString, after);
        QFETCH(bool, countdown_on);
        QFETCH(QString, reset);
        write_all(_loc.config_path, content);
        const Settings s = Settings::load(_loc);
        QCOMPARE(s.capture_delay, delay);
        QCOMPARE(s.after_capture, after);
        QCOMPARE(s.countdown_enabled, countdown_on);
        // The row without a reset key is also the one that stores close_to_tray as true and
        // save_notice as false. The other rows leave both out and get the defaults, false and
        // true. So an empty reset doubles as the expected value here, and a new row must follow
        // the same pattern.
        QCOMPARE(s.close_to_tray, reset.isEmpty());
        QCOMPARE(s.save_notice, !reset.isEmpty());
        // value(0) gives an empty string for an empty list, so a missing notice fails the check
        // with a message instead of reading past the end.
        if (reset.isEmpty())
            QVERIFY(s.load_notices.isEmpty());
        else
            QVERIFY2(s.load_notices.value(0).contains(reset), qPrintable(s.load_notices.join('|')));
        // The rewritten file holds what was taken, and reads back the same.
        QCOMPARE(Settings::load(_loc), s);
    }

    void unusable_files_give_defaults_and_are_kept_aside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"fps\": 40,");
        QTest::newRow("top level list") << QByteArray("[1, 2, 3]");
        // The JSON structure is sound here and only the encoding is wrong: the bytes FF and FE
        // never occur in UTF-8.
        QTest::newRow("not utf-8") << QByteArray("{\"save_dir\": \"\xff\xfe\"}");
        // A file of zero bytes counts as damaged and leads to notices, unlike a missing file,
        // which is a plain first start.
        QTest::newRow("empty") << QByteArray();
    }
    void unusable_files_give_defaults_and_are_kept_aside()
    {
        QFETCH(QByteArray, content);
        write_all(_loc.config_path, content);
        const Settings s = Settings::load(_loc);
        QCOMPARE(s, Settings::defaults(_loc));
        // The damaged file was moved away, so its old path now holds a complete default file.
        QCOMPARE(read_all(_loc.config_path), Settings::defaults(_loc).to_json());
        QCOMPARE(read_all(_loc.config_path + ".broken"), content);
        QCOMPARE(
            s.load_notices,
            QStringList({QStringLiteral("설정 파일이 손상되어 읽을 수 없습니다. 기본 설정으로 시작합니다."),
                         QStringLiteral("원래 파일은 다음 위치에 보관했습니다:\n") + _loc.config_path +
                             QStringLiteral(".broken")}));
    }

    // What load() would give, without writing: a file that load() would set
    // right (and tell about) gives nothing, and every file stays as it was.
    void peek_reads_without_writing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("taken");
        QTest::newRow("stored") << QByteArray(R"({"image_format": "JPG", "image_quality": 70})") << true;
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("damaged") << QByteArray("{\"fps\": 40,") << false;
        QTest::newRow("wrong type") << QByteArray(R"({"image_quality": "high"})") << false;
        QTest::newRow("unknown key") << QByteArray(R"({"theme": "dark"})") << false;
    }
    void peek_reads_without_writing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, taken);
        // An empty content column means that no file is written at all; here it does not stand for
        // an empty file.
        const bool no_file = content.isEmpty();
        if (!no_file)
            write_all(_loc.config_path, content);
        const std::optional<Settings> peeked = Settings::peek(_loc);
        QCOMPARE(peeked.has_value(), taken);
        // The pattern also covers numbered names such as settings.json.broken.1. In the row
        // without a file the settings folder doesn't exist either, and the listing is then empty
        // as well.
        QVERIFY(QDir(_loc.user_dir).entryList({QStringLiteral("*.broken*")}, QDir::Files).isEmpty());
        if (no_file) {
            QCOMPARE(*peeked, Settings::defaults(_loc));
            QVERIFY(!QFileInfo::exists(_loc.config_path));
            return;
        }
        QCOMPARE(read_all(_loc.config_path), content);
        if (taken) {
            QCOMPARE(peeked->image_format, QStringLiteral("JPG"));
            QCOMPARE(peeked->image_quality, 70);
            // load() may rewrite the file, so it runs only after the bytes on disk were compared
            // with the stored content.
            QCOMPARE(*peeked, Settings::load(_loc));
        }
    }

    void a_fifo_or_folder_as_the_settings_file_is_set_aside_unread_data()
    {
        QTest::addColumn<bool>("fifo");
#ifdef Q_OS_UNIX
        QTest::newRow("fifo") << true;
#endif
        QTest::newRow("folder") << false;
    }
    void a_fifo_or_folder_as_the_settings_file_is_set_aside_unread()
    {
        QFETCH(bool, fifo);
        // mkfifo() does not create parent folders, so the settings folder must exist before it.
        QDir().mkpath(_loc.user_dir);
        if (fifo) {
#ifdef Q_OS_UNIX
            QCOMPARE(::mkfifo(QFile::encodeName(_loc.config_path).constData(), 0600), 0);
#endif
        } else
            QVERIFY(QDir().mkpath(_loc.config_path));
        // Reading a FIFO that nobody writes would never end.
        const Settings s = Settings::load(_loc);
        QCOMPARE(s, Settings::defaults(_loc));
        QCOMPARE(read_all(_loc.config_path), Settings::defaults(_loc).to_json());
        const QFileInfo kept(_loc.config_path + ".broken");
        // What was set aside is still the same kind of thing: a FIFO exists without being a
        // regular file, and a folder is still a folder.
        QVERIFY(fifo ? !kept.isFile() && kept.exists() : kept.isDir());
        // The size is checked first because the lines below index into the list.
        QCOMPARE(s.load_notices.size(), 2);
        QCOMPARE(
            s.load_notices[0],
            QStringLiteral("설정 파일이 일반 파일이 아니어서 읽지 않았습니다. 기본 설정으로 시작합니다."));
        QVERIFY(s.load_notices[1].endsWith(kept.filePath()));
    }

    void each_damaged_file_is_kept()
    {
        const QByteArray damaged[] = {"{\"fps\": 40,", "[1]", "{"};
        // Each round overwrites the default file that the previous load() left, so three damaged
        // files pass through the same path. The first takes the plain ".broken" name and later
        // ones get .1 and .2, so none replaces an older one.
        for (const QByteArray &content : damaged) {
            write_all(_loc.config_path, content);
            QCOMPARE(Settings::load(_loc), Settings::defaults(_loc));
        }
        QCOMPARE(read_all(_loc.config_path + ".broken"), damaged[0]);
        QCOMPARE(read_all(_loc.config_path + ".broken.1"), damaged[1]);
        QCOMPARE(read_all(_loc.config_path + ".broken.2"), damaged[2]);
    }

    void a_relative_save_folder_lies_in_the_home_folder_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected"); // below the home folder
        QTest::newRow("plain") << QByteArray("Clips") << QStringLiteral("/Clips");
        QTest::newRow("dots") << QByteArray("./a/../녹화") << QStringLiteral("/녹화");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("/Videos/TarnwickLabQK");
    }
    void a_relative_save_folder_lies_in_the_home_folder()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        // Started from another folder, as from a launcher or a terminal.
        QTemporaryDir elsewhere;
        const QString before = QDir::currentPath();
        // With the current folder moved away from home, a relative path resolved against it would
        // create a folder in elsewhere, which the listing below would show.
        QDir::setCurrent(elsewhere.path());
        write_all(_loc.config_path, "{\"save_dir\": \"" + stored + "\"}");
        const Settings s = Settings::load(_loc);
        // Put back before the first check, because a failing QCOMPARE returns at once. The later
        // tests would otherwise run in a folder that is deleted when elsewhere goes out of scope.
        QDir::setCurrent(before);
        QCOMPARE(s.save_dir, _home.path() + expected);
        QVERIFY(QFileInfo(s.save_dir).isDir());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // The rewritten file holds the full path, so a later start no longer depends on how a
        // relative one is resolved.
        QVERIFY(read_all(_loc.config_path).contains(s.save_dir.toUtf8()));
    }

    // A settings file that can be read but not rewritten still holds the
    // user's choices: they are used, and only saving a change fails.
    void a_file_that_cannot_be_rewritten_is_used_data()
    {
        QTest::addColumn<bool>("whole_folder");
        QTest::newRow("read-only file") << false;
        QTest::newRow("read-only settings folder") << true;
    }
    void a_file_that_cannot_be_rewritten_is_used()
    {
        QFETCH(bool, whole_folder);
        const QByteArray stored = "{\"image_format\": \"jpg\", \"fps\": 24, "
                                  "\"shortcuts\": {\"tool_pen\": \"Ctrl+Shift+P\"}}";
        write_all(_loc.config_path, stored);
        // Made after write_all(), which could not write once the file or folder is read-only.
        // Where this state can't be reached, the reason is given and the test is skipped.
        test::ReadOnly read_only(whole_folder ? _loc.user_dir : _loc.config_path);
        if (!read_only.failure().isEmpty())
            QSKIP(qPrintable(read_only.failure()));

        Settings s = Settings::load(_loc);
        QCOMPARE(s.image_format, QStringLiteral("jpg"));
        QCOMPARE(s.fps, 24);
        QCOMPARE(s.shortcuts.value("tool_pen"), QStringLiteral("Ctrl+Shift+P"));
        // The stored text lacks most keys, so a normal load would have completed it; the unchanged
        // bytes show that nothing was written.
        QCOMPARE(read_all(_loc.config_path), stored);

        s.fps = 60;
        try {
            s.save();
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(_loc.config_path), qPrintable(e.message()));
            if (whole_folder)
                QVERIFY2(e.message().contains("읽기 전용 폴더입니다: " + _loc.user_dir),
                         qPrintable(e.message()));
        }
        QCOMPARE(read_all(_loc.config_path), stored);
        // Hidden files are listed too, so a temporary file left by the failed save would show up,
        // as would a ".broken" copy.
        QCOMPARE(QDir(_loc.user_dir).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
    }

    void wrong_value_types_keep_defaults()
    {
        // Types are strict: the number 1 is not taken as true for microphone, and a list in place
        // of the shortcuts object resets the whole group. The valid image_quality of 80 is kept,
        // so one bad value doesn't cost the user the others.
        write_all(_loc.config_path, "{\"fps\": \"fast\", \"microphone\": 1, \"image_quality\": 80, "
                                    "\"shortcuts\": [\"Ctrl+1\"]}");
        const Settings s = Settings::load(_loc);
        QCOMPARE(s.fps, 30);
        QCOMPARE(s.microphone, false);
        QCOMPARE(s.image_quality, 80);
        QCOMPARE(s.shortcuts, default_shortcuts());
        // The user is told what was reset, and the file as it was is kept.
        QCOMPARE(s.load_notices,
                 QStringList(
                     {QStringLiteral("형식이 맞지 않아 기본값으로 되돌린 설정: fps, microphone, shortcuts"),
                      QStringLiteral("원래 파일은 다음 위치에 보관했습니다:\n") + _loc.config_path +
                          QStringLiteral(".broken")}));
        QVERIFY(read_all(_loc.config_path + ".broken").contains("\"fast\""));
        // The rewritten file loads without a word.
        QCOMPARE(Settings::load(_loc).load_notices, QStringList());
    }

    // The desktop's screen-cast permission is written by the recorder alone:
    // a record the window loaded before it came, saved later, keeps it, and
    // storing it keeps the user's choices.
    void the_screencast_permission_outlives_saves_of_older_records()
    {
        Settings window = Settings::load(_loc);
        QCOMPARE(stored_restore_token(_loc), QString());
        // Saved before the token is stored, so the check for 24 below shows that storing the token
        // leaves the other settings in the file alone.
        window.fps = 24;
        window.save();

        store_screencast_restore_token(_loc, QStringLiteral("token-1"));
        QCOMPARE(stored_restore_token(_loc), QStringLiteral("token-1"));
        QCOMPARE(Settings::load(_loc).fps, 24);

        window.mouse_visible = false;
        // This record was loaded before the token existed and can't know it, so save() must carry
        // over what the file holds instead of writing the record alone.
        window.save();
        QCOMPARE(stored_restore_token(_loc), QStringLiteral("token-1"));
        const Settings reloaded = Settings::load(_loc);
        QCOMPARE(reloaded, window);
        QVERIFY(reloaded.load_notices.isEmpty()); // a known key, not set aside
        QCOMPARE(stored_restore_token(_loc), QStringLiteral("token-1"));

        // An empty token removes the key from the file instead of storing an empty text.
        store_screencast_restore_token(_loc, QString());
        QCOMPARE(stored_restore_token(_loc), QString());
        QVERIFY(!read_all(_loc.config_path).contains("screencast_restore_token"));
    }

    void unknown_keys_are_named_when_dropped()
    {
        write_all(_loc.config_path, "{\"theme\": \"dark\", \"fps\": 24, "
                                    "\"shortcuts\": {\"bogus\": \"Ctrl+B\", \"capture_full\": 5}}");
        const Settings s = Settings::load(_loc);
        QCOMPARE(s.fps, 24);
        // Nested keys are named with their group, as in "shortcuts.bogus". Resets come first, then
        // dropped keys, then the place of the kept file. The names don't follow the file's order:
        // "theme" stands first there but last in the notice.
        QCOMPARE(
            s.load_notices,
            QStringList({QStringLiteral("형식이 맞지 않아 기본값으로 되돌린 설정: shortcuts.capture_full"),
                         QStringLiteral("알 수 없어 지운 설정: shortcuts.bogus, theme"),
                         QStringLiteral("원래 파일은 다음 위치에 보관했습니다:\n") + _loc.config_path +
                             QStringLiteral(".broken")}));
        QVERIFY(read_all(_loc.config_path + ".broken").contains("theme"));
    }

    void unreachable_save_folder_keeps_stored_choices()
    {
        // A file where the save folder should be: the folder can't be created.
        write_all(_home.path() + "/blocker", "x");
        write_all(_loc.config_path, "{\"save_dir\": \"" + _home.path().toUtf8() +
                                        "/blocker/sub\", \"fps\": 24, "
                                        "\"shortcuts\": {\"tool_pen\": \"Ctrl+Shift+P\"}}");
        // A save folder that can't be made must not stop loading or fall back to the default
        // folder, since the user's path may only be out of reach for now. Saving with the same
        // folder does raise the error.
        const Settings s = Settings::load(_loc);
        QCOMPARE(s.save_dir, _home.path() + "/blocker/sub");
        QCOMPARE(s.fps, 24);
        QCOMPARE(s.shortcuts.value("tool_pen"), QStringLiteral("Ctrl+Shift+P"));
        QVERIFY(read_all(_loc.config_path).contains("\"fps\": 24"));
        QVERIFY_THROWS_EXCEPTION(Error, s.save());
    }

    void unwritable_home_raises()
    {
        write_all(_home.path() + "/file-not-dir", "x");
        // Here the home folder itself is a regular file, so no settings folder can be made in it.
        // This load raises, unlike one that finds a readable file it can't rewrite.
        SettingsLocation bad = SettingsLocation::of(paths_for_home(_home.path() + "/file-not-dir", {}, {}));
        QVERIFY_THROWS_EXCEPTION(Error, Settings::load(bad));
    }

    void json_escapes_only_what_is_required()
    {
        Settings s = Settings::defaults(_loc);
        s.save_dir = _home.path() + QStringLiteral("/따옴표 \" 와 \\ 그리고 /슬래시");
        s.save();
        const QByteArray text = read_all(_loc.config_path);
        QVERIFY(text.contains(QStringLiteral("/따옴표 \\\" 와 \\\\ 그리고 /슬래시").toUtf8()));
        QCOMPARE(Settings::load(_loc).save_dir, s.save_dir);
    }
};

TKL_TEST_MAIN(TestSettings)
#include "test_settings.moc"
