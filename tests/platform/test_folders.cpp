/*
 * Checks that making a folder reports success as std::nullopt and failure as a reason the user can
 * read. One test hands error codes straight to system_error_text, while the others provoke real
 * failures through make_folder, each in its own QTemporaryDir. The last one needs root and the
 * right to mount, and skips where either is lacking.
 */
#include "platform/folders.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using tkl::platform::make_folder;
using tkl::platform::system_error_text;

class TestFolders : public QObject
{
    Q_OBJECT

private slots:
    void reasons_name_a_full_disk_a_read_only_place_and_a_missing_right()
    {
        QCOMPARE(system_error_text(std::make_error_code(std::errc::no_space_on_device)),
                 QStringLiteral("디스크가 가득 찼습니다"));
        QCOMPARE(system_error_text(std::make_error_code(std::errc::read_only_file_system)),
                 QStringLiteral("읽기 전용 위치입니다"));
        QCOMPARE(system_error_text(std::make_error_code(std::errc::permission_denied)),
                 QStringLiteral("권한이 없습니다"));
        // Anything else keeps the system's words.
        const std::error_code other = std::make_error_code(std::errc::not_a_directory);
        QCOMPARE(system_error_text(other), QString::fromStdString(other.message()));
    }

    void make_folder_creates_parents_and_reports_why_it_cannot()
    {
        QTemporaryDir dir;
        const QString nested = dir.filePath(QStringLiteral("a/b/저장"));
        QCOMPARE(make_folder(nested), std::nullopt);
        QVERIFY(QFileInfo(nested).isDir());
        QCOMPARE(make_folder(nested), std::nullopt); // an existing folder is fine

        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The parent here is a regular file, so nothing can be made below it. The wording is left
        // open; only a non-empty reason is required.
        const std::optional<QString> below_a_file = make_folder(dir.filePath(QStringLiteral("file/x")));
        QVERIFY(below_a_file && !below_a_file->isEmpty());
        // This path exists but is not a folder, so existence alone must not count as success the
        // way it does for nested.
        const std::optional<QString> is_a_file = make_folder(file.fileName());
        QVERIFY(is_a_file && !is_a_file->isEmpty());
    }

    void a_read_only_file_system_is_named_as_such()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a read-only file system needs root (CI runs as root)");
        QTemporaryDir dir;
        const QString mount_point = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(mount_point));
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k,ro"), QStringLiteral("tmpfs"), mount_point}) != 0)
            QSKIP("this sandbox does not allow mounting");
        // The result is kept and the mount removed before the comparison: a failed QCOMPARE
        // returns at once, which would leave the mount in place and keep QTemporaryDir from
        // deleting its folder.
        const std::optional<QString> reason = make_folder(mount_point + QStringLiteral("/저장"));
        QProcess::execute(QStringLiteral("umount"), {mount_point});
        QCOMPARE(reason, std::optional<QString>(QStringLiteral("읽기 전용 위치입니다")));
    }
};

TKL_TEST_MAIN(TestFolders)
#include "test_folders.moc"
