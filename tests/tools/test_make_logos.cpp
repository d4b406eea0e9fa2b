// The macOS bundle's icon file, written by the logo tool from our logo.
#include "support/commands.h"
#include "support/test_env.h"

#include <QImage>
#include <QTemporaryDir>

namespace
{

// Reads four bytes, most significant first, so 00 00 01 08 gives 264. The quint8 cast matters
// where char is signed: a byte such as 0x89 would otherwise sign-extend and set all the higher
// bits. The caller must make sure that at + 4 bytes exist.
quint32 big_endian(const QByteArray &data, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(data.at(at + i));
    return value;
}

} // namespace

class TestMakeLogos : public QObject
{
    Q_OBJECT
private slots:
    void icns_holds_the_logo_at_every_size()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("TarnwickLabQK.icns");
        const auto run = tkl::test::run_command(QStringLiteral(TKL_MAKE_LOGOS), {"--icns", path});
        QCOMPARE(run.exit_code, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray icns = file.readAll();
        QCOMPARE(icns.left(4), QByteArray("icns"));
        // The stored length counts its own 8-byte header, so it equals the whole file size.
        QCOMPARE(qsizetype(big_endian(icns, 4)), icns.size());

        // The entries chain to the end of the file; each is a PNG of its type's size.
        const QMap<QByteArray, int> sizes{{"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},
                                          {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512},
                                          {"ic09", 512}, {"ic10", 1024}};
        QMap<QByteArray, QImage> images;
        qsizetype at = 8;
        while (at + 8 <= icns.size()) {
            const QByteArray type = icns.mid(at, 4);
            const qsizetype length = big_endian(icns, at + 4);
            // A length above 8 also guarantees that `at` moves forward, so the loop ends. The type
            // is printed to tell which entry failed.
            QVERIFY2(length > 8 && at + length <= icns.size(), type.constData());
            const QByteArray png = icns.mid(at + 8, length - 8);
            QVERIFY2(png.startsWith("\x89PNG\r\n\x1a\n"), type.constData());
            images.insert(type, QImage::fromData(png, "PNG"));
            at += length;
        }
        // The loop also stops when fewer than 8 bytes remain, so this check catches stray bytes at
        // the end.
        QCOMPARE(at, icns.size());
        // QMap keeps its keys sorted, so the order of entries in the file is free, but a missing
        // or additional type fails here.
        QCOMPARE(images.keys(), sizes.keys());
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            QCOMPARE(images.value(it.key()).size(), QSize(it.value(), it.value()));

        // The 256 px entry is the logo of the program's own assets.
        const QImage asset(tkl::test::source_dir() + "/assets/app_icon.png");
        QCOMPARE(asset.size(), QSize(256, 256));
        // QImage compares unequal when the formats differ, so both sides are brought to one format
        // first.
        QVERIFY(images.value("ic08").convertToFormat(QImage::Format_ARGB32) ==
                asset.convertToFormat(QImage::Format_ARGB32));
    }
};

TKL_TEST_MAIN(TestMakeLogos)
#include "test_make_logos.moc"
