// The running instance's channel: the messages, the private folder and its
// lock, and the server's answers to good and bad peers.
#include "instance/instance_channel.h"
#include "instance/instance_protocol.h"
#include "instance/instance_server.h"
#include "platform/error.h"

#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tkl;

namespace
{

const uid_t OTHER_USER = 65534; // nobody

// Uses lstat, so a symbolic link is measured itself and not its target. The mask drops the file
// type and keeps the permission bits with setuid, setgid and sticky.
mode_t mode_of(const QString &path)
{
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// QVERIFY leaves the function with a plain return, which is why this helper is void. A failure is
// recorded, but it ends the helper and not the test that called it.
void set_mode(const QString &path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// Runs send_as as `uid` with `line` while this thread serves events; its
// exit status and output.
std::pair<int, QString> send_as(uid_t uid, const QString &socket, const QByteArray &line)
{
    // A separate program is needed because a process that has given up its user cannot take it
    // back. The server under test lives in this thread, so the wait must keep the event loop
    // going; a blocking wait would leave the peer without an answer.
    QProcess peer;
    peer.start(QStringLiteral(TKL_SEND_AS), {QString::number(uid), socket, QString::fromLatin1(line)});
    // -1 stands apart from the program's own exit codes, which are 0, 3 and 125.
    if (!peer.waitForStarted())
        return {-1, {}};
    tkl::test::wait_for([&] { return peer.state() == QProcess::NotRunning; }, 30000);
    return {peer.exitCode(), QString::fromUtf8(peer.readAllStandardOutput())};
}

} // namespace

class TestInstance : public QObject
{
    Q_OBJECT
private slots:
    void request_lines_data()
    {
        // An empty expected action means that the whole request is refused.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("action");
        QTest::newRow("known action") << QByteArray(R"({"action":"capture_area"})") << "capture_area";
        QTest::newRow("extra fields are ignored")
            << QByteArray(R"({"action":"stop_recording","from":"x"})") << "stop_recording";
        QTest::newRow("unknown action") << QByteArray(R"({"action":"format_disk"})") << "";
        // tool_pen is a real shortcut action, but it is not one that may be asked for over the
        // channel.
        QTest::newRow("hotkey-only action") << QByteArray(R"({"action":"tool_pen"})") << "";
        QTest::newRow("action not a string") << QByteArray(R"({"action":3})") << "";
        QTest::newRow("no action") << QByteArray(R"({"act":"show"})") << "";
        QTest::newRow("array") << QByteArray(R"(["show"])") << "";
        QTest::newRow("garbage") << QByteArray("\x01\xff{{") << "";
        QTest::newRow("empty") << QByteArray() << "";
        // A region comes only with an area action, whole and in range.
        const auto with_region = [](const char *action, const char *region) {
            // The region is pasted in as raw JSON, without quotes, so a row can also supply a
            // string, null or an incomplete object.
            return QByteArray("{\"action\":\"") + action + "\",\"region\":" + region + "}";
        };
        // The negative x is valid on purpose: a screen to the left of the main one has negative
        // coordinates.
        const char *const fine = "{\"x\":-5,\"y\":20,\"width\":200,\"height\":100}";
        QTest::newRow("area capture with region") << with_region("capture_area", fine) << "capture_area";
        QTest::newRow("area recording with region") << with_region("record_area", fine) << "record_area";
        QTest::newRow("region on full") << with_region("capture_full", fine) << "";
        QTest::newRow("region on stop") << with_region("stop_recording", fine) << "";
        // Wrong type, empty or negative size, fraction, quoted number, missing or extra field, and
        // values out of range. With x = 2147483647, the largest 32-bit int, a width of 5 would run
        // past the end of the range although both numbers fit on their own. One bad field refuses
        // the request; nothing is rounded or clipped.
        for (const char *bad :
             {"\"200x100+10+20\"", "{\"x\":0,\"y\":0,\"width\":0,\"height\":1}",
              "{\"x\":0,\"y\":0,\"width\":5,\"height\":-1}", "{\"x\":0.5,\"y\":0,\"width\":5,\"height\":5}",
              "{\"x\":0,\"y\":0,\"width\":\"5\",\"height\":5}", "{\"x\":0,\"y\":0,\"width\":5}",
              "{\"x\":0,\"y\":0,\"width\":5,\"height\":5,\"depth\":1}",
              "{\"x\":2147483647,\"y\":0,\"width\":5,\"height\":5}",
              "{\"x\":0,\"y\":0,\"width\":1e300,\"height\":5}", "null"})
            QTest::newRow(bad) << with_region("capture_area", bad) << "";
        // A delay and an after-capture choice come only with a capture.
        QTest::newRow("delayed capture")
            << QByteArray(R"({"action":"capture_full","delay":3})") << "capture_full";
        QTest::newRow("clipboard only")
            << QByteArray(R"({"action":"capture_window","after":"copy_only","delay":0})") << "capture_window";
        // A known option with the wrong kind of action refuses the request, whereas an unknown
        // field such as "from" above is ignored.
        QTest::newRow("delay on a recording") << QByteArray(R"({"action":"record_full","delay":3})") << "";
        QTest::newRow("after on show") << QByteArray(R"({"action":"show","after":"save_only"})") << "";
        // 0 and 3 are accepted above, while -1 and 61 are out of range. The prefix in the row name
        // keeps "null" and "1e300" apart from the region rows of the same text.
        for (const char *bad : {"-1", "61", "2.5", "\"3\"", "null", "1e300"})
            QTest::newRow(qPrintable(QStringLiteral("delay %1").arg(QString::fromUtf8(bad))))
                << QByteArray("{\"action\":\"capture_full\",\"delay\":") + bad + "}"
                << "";
        QTest::newRow("unknown after") << QByteArray(R"({"action":"capture_full","after":"print"})") << "";
        QTest::newRow("edited capture")
            << QByteArray(R"({"action":"capture_full","edit":true})") << "capture_full";
        // The flag has to be a JSON boolean; the number 1 is not taken for true.
        QTest::newRow("edit flag not a flag") << QByteArray(R"({"action":"capture_full","edit":1})") << "";
        QTest::newRow("edited recording") << QByteArray(R"({"action":"record_full","edit":true})") << "";
    }
    void request_lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, action);
        const ParsedRequest parsed = parse_request(line);
        QCOMPARE(parsed.action, action);
        // Action and error exclude each other: a parsed request has exactly one of the two filled
        // in.
        QCOMPARE(parsed.error.isEmpty(), !action.isEmpty());
        // An accepted line holds the word "region" just when it carries the field, so a plain text
        // search tells whether a region is due.
        if (!action.isEmpty())
            QCOMPARE(parsed.region.has_value(), line.contains("region"));
    }

    void a_message_is_one_line_and_comes_back_whole()
    {
        const QByteArray request = encode_request(QStringLiteral("record_window"));
        QCOMPARE(request.count('\n'), 1);
        QVERIFY(request.endsWith('\n'));
        // The line feed ends the message on the wire and is not part of it: the parser takes the
        // line without it, hence chopped(1).
        QCOMPARE(parse_request(request.chopped(1)).action, QStringLiteral("record_window"));
        QCOMPARE(parse_request(request.chopped(1)).region, std::nullopt);
        const QRect region(-1920, 7, 640, 480);
        const ParsedRequest area =
            parse_request(encode_request(QStringLiteral("record_area"), region).chopped(1));
        QCOMPARE(area.action, QStringLiteral("record_area"));
        QCOMPARE(area.region, std::optional<QRect>(region));
        // A request encoded without options has to come back equal to default options, not with
        // values made up by the parser.
        QVERIFY(area.options == CaptureOptions{});
        // Here the delay and the after-capture choice are set and the edit flag is left at its
        // default; the next request does the opposite.
        const CaptureOptions options{5, QStringLiteral("copy_only")};
        const ParsedRequest delayed =
            parse_request(encode_request(QStringLiteral("capture_area"), region, options).chopped(1));
        QCOMPARE(delayed.region, std::optional<QRect>(region));
        QVERIFY(delayed.options == options);
        const ParsedRequest edited = parse_request(
            encode_request(QStringLiteral("capture_area"), region, CaptureOptions{std::nullopt, {}, true})
                .chopped(1));
        QCOMPARE(edited.action, QStringLiteral("capture_area"));
        QCOMPARE(edited.region, std::optional<QRect>(region));
        QVERIFY(edited.options.edit);

        // The message contains a line feed and the path a space and a Korean letter. The line feed
        // has to be escaped inside the JSON, or the reader would take the first half for the whole
        // reply.
        const InstanceReply reply{ReplyStatus::cancelled, QStringLiteral("영역 선택을\n취소했습니다."),
                                  QStringLiteral("/home/김/Videos/a b.png")};
        const QByteArray line = encode_reply(reply);
        QCOMPARE(line.count('\n'), 1);
        const std::optional<InstanceReply> back = parse_reply(line.chopped(1));
        QVERIFY(back);
        QCOMPARE(back->status, reply.status);
        QCOMPARE(back->message, reply.message);
        QCOMPARE(back->path, reply.path);
        // An unknown status gives no reply at all instead of falling back to some default status.
        QVERIFY(!parse_reply(R"({"status":"maybe"})"));
    }

    void the_folder_is_made_private()
    {
        QTemporaryDir dir;
        // The folder does not exist yet, so open() has to create it, with access for the owner
        // alone.
        const QString path = dir.filePath(QStringLiteral("tarnwicklabqk"));
        const auto folder = InstanceFolder::open(path);
        QCOMPARE(mode_of(path), mode_t(0700));
        QCOMPARE(folder->socket_path(), path + QStringLiteral("/socket"));
        // The runtime folder is used when it is an absolute path.
        QCOMPARE(instance_folder_path(QStringLiteral("/run/user/7")),
                 QStringLiteral("/run/user/7/tarnwicklabqk"));
        // A relative or empty runtime folder is not used; the path then lies under /tmp. Just the
        // beginning is compared, as the name goes on after the dash.
        QVERIFY(instance_folder_path(QStringLiteral("relative"))
                    .startsWith(QStringLiteral("/tmp/tarnwicklabqk-")));
        QVERIFY(instance_folder_path(QString()).startsWith(QStringLiteral("/tmp/tarnwicklabqk-")));
    }

    void folders_others_can_reach_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("group and others may enter") << "open";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("a file") << "file";
        QTest::newRow("another user's folder") << "foreign";
        QTest::newRow("a socket path longer than the system allows") << "long";
    }
    void folders_others_can_reach_are_refused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("tarnwicklabqk"));
        if (kind == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(path));
            set_mode(path, 0755);
        } else if (kind == QLatin1String("link")) {
            // The target is a folder that would pass by itself, private and owned by this user, so
            // the refusal can come from the link alone.
            const QString real = dir.filePath(QStringLiteral("real"));
            QVERIFY(QDir().mkdir(real));
            set_mode(real, 0700);
            QVERIFY(QFile::link(real, path));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("foreign")) {
            // Giving a folder away with chown needs root. The skip ends this row and leaves the
            // other kinds to run.
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder to another user");
            QVERIFY(QDir().mkdir(path));
            set_mode(path, 0700);
            QVERIFY(::chown(QFile::encodeName(path).constData(), OTHER_USER, OTHER_USER) == 0);
        } else {
            // A Unix socket address has room for 108 bytes on Linux. The 120 letters of the folder
            // name exceed that before the parent folder and "/socket" are even added.
            path = dir.filePath(QString(120, QLatin1Char('d')));
        }
        // The refusal has to be an exception of type Error; returning a null folder or throwing
        // another type fails the test.
        QVERIFY_THROWS_EXCEPTION(Error, InstanceFolder::open(path));
        if (kind == QLatin1String("open"))
            QCOMPARE(mode_of(path), mode_t(0755)); // refused, not repaired
    }

    void one_process_holds_the_lock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarnwicklabqk"));
        // Two folder objects in one process play two instances. Classic fcntl record locks belong
        // to the process and would not clash here, so they alone could not pass this test.
        auto first = InstanceFolder::open(path);
        const auto second = InstanceFolder::open(path);
        // Opening the folder does not take the lock; that needs try_lock().
        QVERIFY(!second->locked_elsewhere());
        QVERIFY(first->try_lock());
        QVERIFY(!second->try_lock());
        QVERIFY(second->locked_elsewhere());
        // The lock file holds the owner's process id as decimal text and stays readable while the
        // lock is held.
        QFile lock(first->lock_path());
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll().trimmed().toLongLong(), qint64(::getpid()));
        first.reset(); // the instance ends
        // Destroying the first folder object has to release its lock, so that the second can take
        // it without any clean-up by hand.
        QVERIFY(!second->locked_elsewhere());
        QVERIFY(second->try_lock());
    }

    void requests_are_answered_and_bad_messages_refused()
    {
        QTemporaryDir dir;
        const auto folder = InstanceFolder::open(dir.filePath(QStringLiteral("tarnwicklabqk")));
        QVERIFY(folder->try_lock());
        // A socket file left behind by an instance that ended is replaced.
        QFile stale(folder->socket_path());
        // An ordinary empty file plays the leftover. Binding a Unix socket fails while anything
        // exists at its path, so listen() has to remove it first.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        InstanceServer server;
        server.listen(*folder);
        QStringList asked;
        // The id ties an answer to the peer that asked. Answering from inside the signal handler
        // has to work as well as answering later, which the next test does.
        connect(&server, &InstanceServer::request_received, this, [&](quint64 id, const QString &action) {
            asked << action;
            server.reply(id, {ReplyStatus::ok, {}, QStringLiteral("/tmp/shot.png")});
        });

        const auto ask = [&] {
            // The exchange blocks until the answer comes, so it runs in a thread of its own while
            // this thread serves the server's events. A failed connection gives a default reply,
            // which lacks the path expected below.
            return std::async(std::launch::async, [path = folder->socket_path()] {
                const auto connection = InstanceConnection::connect(path);
                return connection ? connection->exchange(QStringLiteral("capture_full")) : InstanceReply{};
            });
        };
        auto answer = ask();
        // Polls the future with a zero wait while the event loop runs. Calling get() at once would
        // block the thread that has to produce the answer.
        QTRY_VERIFY_WITH_TIMEOUT(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                 20000);
        const InstanceReply reply = answer.get();
        QCOMPARE(reply.status, ReplyStatus::ok);
        QCOMPARE(reply.path, QStringLiteral("/tmp/shot.png"));
        QCOMPARE(asked, QStringList{QStringLiteral("capture_full")});

        // The second message is MAX_MESSAGE_BYTES letters plus 13 bytes of JSON around them, so it
        // is over the limit even before the line feed is added.
        const std::pair<QByteArray, const char *> bad[] = {
            {"this is not json", "not a JSON object"},
            {QByteArray(R"({"action":")") + QByteArray(MAX_MESSAGE_BYTES, 'x') + "\"}", "message too long"},
            {R"({"action":"delete_everything"})", "unknown action"},
        };
        for (const auto &[line, why] : bad) {
            // Besides keeping the warning out of the log, this fails the test if no such warning
            // comes, so the reason for the refusal is checked too. It has to be set up before the
            // message is sent.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("refused a message: ") + why));
            // The peer runs as this same user, so the refusal is about the message and not about
            // who sent it.
            const auto [status, output] = send_as(::geteuid(), folder->socket_path(), line);
            QCOMPARE(status, 0);
            // A bad message still gets a proper reply line with the status refused; the connection
            // is not just dropped.
            const std::optional<InstanceReply> refusal = parse_reply(output.toUtf8().trimmed());
            QVERIFY2(refusal, qPrintable(output));
            QCOMPARE(refusal->status, ReplyStatus::refused);
        }
        // The server carries on.
        answer = ask();
        QTRY_VERIFY_WITH_TIMEOUT(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                 20000);
        QCOMPARE(answer.get().status, ReplyStatus::ok);
        // Two good requests were announced. The three bad ones in between did not reach the
        // signal.
        QCOMPARE(asked.size(), 2);
    }

    // A peer that goes before it is answered (a command line stopped with
    // Ctrl+C) abandons its request; one that goes without asking abandons
    // nothing, and the server carries on.
    void a_peer_that_leaves_before_the_answer_abandons_its_request()
    {
        QTemporaryDir dir;
        const auto folder = InstanceFolder::open(dir.filePath(QStringLiteral("tarnwicklabqk")));
        InstanceServer server;
        server.listen(*folder);
        QList<quint64> asked, abandoned;
        connect(&server, &InstanceServer::request_received, this, [&](quint64 id) { asked << id; });
        connect(&server, &InstanceServer::request_abandoned, this, [&](quint64 id) { abandoned << id; });
        // A bare socket is used because exchange() stays until the answer is there, while these
        // peers have to leave earlier. The copy leaves out the terminating zero, which the zeroed
        // address supplies; the path fits, since InstanceFolder::open() refuses longer ones.
        const auto connect_raw = [&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(folder->socket_path());
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool connected =
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            return connected ? fd : -1;
        };

        // Connects and leaves without a word: it must show up in neither of the two lists.
        const int silent = connect_raw();
        QVERIFY(silent >= 0);
        ::close(silent);
        const int leaving = connect_raw();
        QVERIFY(leaving >= 0);
        const QByteArray line = encode_request(QStringLiteral("capture_area"));
        QCOMPARE(::send(leaving, line.constData(), size_t(line.size()), 0), ssize_t(line.size()));
        // Waits until the server has announced the request before hanging up, so that the close
        // falls between question and answer.
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 10000);
        ::close(leaving);
        // The abandoned id has to be the one announced earlier, so that the receiver can tell
        // which work to give up.
        QTRY_COMPARE_WITH_TIMEOUT(abandoned, QList<quint64>{asked.first()}, 10000);
        server.reply(asked.first(), {ReplyStatus::ok, {}, {}}); // nobody to answer: nothing happens

        const auto connection = InstanceConnection::connect(folder->socket_path());
        QVERIFY(connection);
        // The thread uses the connection by reference. It is declared before the future, so it is
        // destroyed after it, and the future waits for its thread when it goes.
        auto answer =
            std::async(std::launch::async, [&] { return connection->exchange(QStringLiteral("show")); });
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 10000);
        // This answer is given after the signal handler has returned, so the server has to keep
        // the peer open in the meantime.
        server.reply(asked.last(), {ReplyStatus::ok, {}, QStringLiteral("/tmp/a.png")});
        QTRY_VERIFY_WITH_TIMEOUT(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                 10000);
        QCOMPARE(answer.get().path, QStringLiteral("/tmp/a.png"));
        // Still one: neither the silent peer nor the one that got its answer counts as abandoned.
        QCOMPARE(abandoned.size(), 1);
    }

    void a_peer_of_another_user_is_refused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir dir;
        const auto folder = InstanceFolder::open(dir.filePath(QStringLiteral("tarnwicklabqk")));
        QVERIFY(folder->try_lock());
        InstanceServer server;
        server.listen(*folder);
        int asked = 0;
        connect(&server, &InstanceServer::request_received, this, [&](quint64 id, const QString &) {
            ++asked;
            server.reply(id, {ReplyStatus::ok, {}, {}});
        });
        const QByteArray line = R"({"action":"show"})";

        // The private folder keeps the other user from the socket.
        auto [status, output] = send_as(OTHER_USER, folder->socket_path(), line);
        // Status 3 is what send_as returns when it cannot connect. The other user may not enter
        // the 0700 folder, so the kernel stops the attempt before the server sees it.
        QCOMPARE(status, 3);
        QVERIFY2(output.contains(QStringLiteral("Permission denied")), qPrintable(output));

        // Opened up by mistake, the server still turns the other user away.
        set_mode(dir.path(), 0755);
        set_mode(folder->path(), 0755);
        set_mode(folder->socket_path(), 0777);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another user")));
        std::tie(status, output) = send_as(OTHER_USER, folder->socket_path(), line);
        // The connection itself succeeds, because the kernel completes it before the server looks
        // at who is calling. The refusal shows in the missing reply and in a count that stays at
        // 0.
        QCOMPARE(status, 0);
        QVERIFY2(!output.contains(QStringLiteral("status")), qPrintable(output)); // no answer, maybe EPIPE
        QCOMPARE(asked, 0);
        // ... and this user is still served.
        std::tie(status, output) = send_as(::geteuid(), folder->socket_path(), line);
        // The count goes from 0 to 1, so the server still serves its own user after turning the
        // other one away.
        QCOMPARE(asked, 1);
        QVERIFY2(output.contains(QStringLiteral("\"ok\"")), qPrintable(output));
    }
};

TKL_TEST_MAIN(TestInstance)
#include "test_instance.moc"
