/*
 * Runs the helper's entry point inside the test process on string streams and checks its status,
 * both outputs and the order of the framework calls. A typical test prepares a scripted capture,
 * runs the helper on a path in a temporary folder and compares the log with the common start
 * sequence plus the expected ending. Samples are delivered from the hook inside the capture start,
 * so a run goes through start, samples, READY, stop and finish without threads or timing. One test
 * drives the recorder directly, to deliver samples before and after a failed start.
 */
#include "support/test_env.h"
#include "system_audio_capture/helper_program.h"
#include "system_audio_capture/scripted_frameworks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <sstream>

using namespace tkl;
using tkl::test::ScriptedFrameworks;
using Calls = std::vector<std::string>;

namespace
{

struct Run {
    // Differs from the statuses the tests expect (0, 2 and 4).
    int status = -1;
    std::string out;
    std::string err;
};

// The default input already holds the stop line, so the run ends as soon as it has started. `fw`
// stays with the caller, who reads the log and the stored settings afterwards.
Run run_helper(const std::vector<std::string> &args, ScriptedFrameworks &fw,
               const std::string &input = "STOP\n")
{
    std::istringstream in(input);
    std::ostringstream out, err;
    Run r;
    r.status = sysaudio::run_system_audio_helper(args, fw, {in, out, err});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The whole log of a start that succeeds, in order. Tests append what should follow; a new or
// moved start step has to be changed here too.
const Calls START_CALLS{"set_events",    "load_shareable_content", "display_count",     "configure_stream",
                        "create_writer", "create_input",           "can_add_input",     "add_input",
                        "start_writing", "create_stream",          "add_stream_output", "start_capture"};

// Takes `a` by value, so START_CALLS itself stays unchanged.
Calls joined(Calls a, const Calls &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts an earlier recording at the path, so a test can tell whether a run removed it or left it
// alone. Leaving the function closes the file, which flushes the text to disk.
void write_file(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old recording");
}

const int AUDIO = sysaudio::AUDIO_OUTPUT_TYPE;
// Samples are opaque pointers here: the addresses tell them apart, and the numbers are not read.
const int SAMPLE_A = 1, SAMPLE_B = 2;

} // namespace

// Lets std::string travel through the QTest data columns and QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestSystemAudioHelper : public QObject
{
    Q_OBJECT

private slots:
    void wrong_argument_count_prints_usage_and_touches_nothing_data()
    {
        // The two counts lie on either side of the one argument the helper accepts.
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void wrong_argument_count_prints_usage_and_touches_nothing()
    {
        QFETCH(int, count);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("old.m4a");
        write_file(path);
        // Makes `count` copies of the same path: none for 0, and the existing file twice for 2. A
        // helper that went ahead in spite of the count would then remove that file.
        std::vector<std::string> args(static_cast<std::size_t>(count), path.toStdString());
        ScriptedFrameworks fw;
        const Run r = run_helper(args, fw);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, std::string("Usage: tkl_system_audio <output.m4a>\n"));
        QCOMPARE(r.out, std::string());
        // Not even set_events was called, so the arguments are checked before the capture is
        // touched.
        QVERIFY(fw.calls.empty());
        QVERIFY(QFile::exists(path));
    }

    // Any line, an empty line and the end of input all stop the same way.
    void records_until_a_line_or_the_end_of_input_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::newRow("STOP") << std::string("STOP\n");
        QTest::newRow("empty line") << std::string("\n");
        QTest::newRow("other text") << std::string("anything at all\nSTOP\n");
        QTest::newRow("end of input") << std::string();
    }
    void records_until_a_line_or_the_end_of_input()
    {
        QFETCH(std::string, input);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("system_0001.m4a");
        write_file(path);

        ScriptedFrameworks fw;
        bool old_file_gone_at_start = false;
        // This hook runs at the first step that can fail, so the old file must be gone before any
        // such step.
        fw.at_content = [&] { old_file_gone_at_start = !QFile::exists(path); };
        // The streams are made here and not by run_helper, because the hook below looks at them
        // while the run is still going.
        std::istringstream in(input);
        std::ostringstream out, err;
        // Both start values are ones the checks below reject, so a hook that never ran fails the
        // test.
        std::string out_at_capture_start = "unset";
        std::streampos read_at_capture_start = -1;
        fw.while_starting = [&](sysaudio::CaptureEvents &events) {
            out_at_capture_start = out.str();
            read_at_capture_start = in.tellg();
            events.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
            events.on_sample_buffer(AUDIO, true, true, &SAMPLE_B);
        };

        const int status = sysaudio::run_system_audio_helper({path.toStdString()}, fw, {in, out, err});
        QCOMPARE(status, 0);
        QCOMPARE(out.str(), std::string("READY\n"));
        QCOMPARE(err.str(), std::string());
        QVERIFY(old_file_gone_at_start);
        // "READY" follows the capture start, and nothing is read before it.
        QCOMPARE(out_at_capture_start, std::string());
        QCOMPARE(read_at_capture_start, std::streampos(0));
        QCOMPARE(fw.writer_path, path.toStdString());
        // Two samples give one session start and two appends. At the end the capture stops before
        // the sample queue is entered, and the input is marked finished before the file is.
        QCOMPARE(fw.calls, joined(START_CALLS, {"start_session_at", "append", "append", "stop_capture",
                                                "sample_queue", "mark_input_finished", "finish_writing"}));
        QCOMPARE(fw.session_sample, static_cast<sysaudio::SampleRef>(&SAMPLE_A));
    }

    // The first sample's host time goes beside the audio file, once; a sample
    // without a time leaves no such file.
    void first_sample_host_time_beside_the_file()
    {
        for (const std::optional<double> first : {std::optional<double>(4711.25), std::optional<double>()}) {
            QTemporaryDir tmp;
            const QString path = tmp.filePath("system_0001.m4a");
            ScriptedFrameworks fw;
            fw.while_starting = [&](sysaudio::CaptureEvents &events) {
                // The time changes between the two samples. In the first round, a file written for
                // the second sample would hold 9.000000 and not 4711.250000; in the second round,
                // the timed second sample must not make up for the first one's missing time.
                fw.presentation = first;
                events.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
                fw.presentation = 9.0;
                events.on_sample_buffer(AUDIO, true, true, &SAMPLE_B);
            };
            std::istringstream in("STOP\n");
            std::ostringstream out, err;
            QCOMPARE(sysaudio::run_system_audio_helper({path.toStdString()}, fw, {in, out, err}), 0);
            // The suffix goes after the full name, extension included.
            QFile host_start(path + sysaudio::HOST_START_SUFFIX);
            if (first) {
                QVERIFY(host_start.open(QIODevice::ReadOnly));
                // The time is written with six decimals and a line end.
                QCOMPARE(host_start.readAll(), QByteArray("4711.250000\n"));
            } else {
                QVERIFY(!host_start.exists());
            }
        }
    }

    void capture_and_writer_settings()
    {
        ScriptedFrameworks fw;
        QTemporaryDir tmp;
        // No sample is needed: the scripted capture keeps the settings it is given during the
        // start, and they can still be read after the run.
        QCOMPARE(run_helper({tmp.filePath("a.m4a").toStdString()}, fw).status, 0);
        QVERIFY(fw.stream_settings.captures_audio);
        QVERIFY(!fw.stream_settings.excludes_current_process_audio);
        QCOMPARE(fw.stream_settings.sample_rate, 48000);
        QCOMPARE(fw.stream_settings.channel_count, 2);
        QCOMPARE(fw.stream_settings.queue_depth, 4);
        QCOMPARE(fw.audio_settings.format_id, 1633772320u);
        QCOMPARE(fw.audio_settings.sample_rate, 48000);
        QCOMPARE(fw.audio_settings.channels, 2);
        QCOMPARE(fw.audio_settings.bit_rate, 192000);
    }

    void relative_path_is_taken_from_the_current_folder()
    {
        QTemporaryDir tmp;
        // The current folder belongs to the whole process. It is put back before the checks, since
        // a failing check returns at once and would leave later tests in a removed folder.
        const QString before = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        ScriptedFrameworks fw;
        const Run r = run_helper({"sub/out.m4a"}, fw);
        QDir::setCurrent(before);
        QCOMPARE(r.status, 0);
        // With the temporary folder /tmp/x, the writer must get /tmp/x/sub/out.m4a. The folder
        // "sub" need not exist, because the scripted writer creates nothing.
        QCOMPARE(QString::fromStdString(fw.writer_path), QDir(tmp.path()).absoluteFilePath("sub/out.m4a"));
    }

    void start_failures_give_status_4_and_their_description_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<std::string>("message");
        QTest::addColumn<std::string>("last_calls"); // comma-separated end of the call log

        // The error text arrives as it is, without a prefix, unlike the writer and capture start
        // errors below.
        QTest::newRow("shareable content")
            << "load_shareable_content" << std::string("The user declined TCCs for application capture")
            << std::string("set_events,load_shareable_content");
        // "no_display" is a key of this test and not a call name; the start breaks off on a
        // display count of 0.
        QTest::newRow("no display") << "no_display"
                                    << std::string(
                                           "No display is available for ScreenCaptureKit audio capture.")
                                    << std::string("load_shareable_content,display_count");
        QTest::newRow("writer creation")
            << "create_writer" << std::string("Unable to create audio writer: bad file type")
            << std::string("configure_stream,create_writer");
        QTest::newRow("input rejected")
            << "reject_input"
            << std::string("Unable to create audio writer: AVAssetWriter rejected the AAC input.")
            << std::string("create_input,can_add_input");
        QTest::newRow("writer start")
            << "start_writing" << std::string("Unable to start audio writer: disk full")
            << std::string("add_input,start_writing");
        // start_writing only says no, and writer_error has nothing to add, so the fallback text
        // appears.
        QTest::newRow("writer start, no error")
            << "start_writing_silently"
            << std::string("Unable to start audio writer: Unknown AVAssetWriter error")
            << std::string("add_input,start_writing");
        // The started writer is neither cancelled nor kept.
        QTest::newRow("output registration") << "add_stream_output" << std::string("output refused")
                                             << std::string("create_stream,add_stream_output");
        // Unlike in the row above, the writer is cancelled here, directly after the failed call
        // and without a stop_capture.
        QTest::newRow("capture start")
            << "start_capture" << std::string("Unable to start system audio capture: capture refused")
            << std::string("start_capture,cancel_writing");
    }
    void start_failures_give_status_4_and_their_description()
    {
        QFETCH(QString, where);
        QFETCH(std::string, message);
        QFETCH(std::string, last_calls);

        ScriptedFrameworks fw;
        // Turns the row's key into the scripted fault. A key that matches no branch leaves a start
        // that succeeds, and the status check then fails.
        if (where == "load_shareable_content")
            fw.errors[where.toStdString()] = "The user declined TCCs for application capture";
        else if (where == "no_display")
            fw.displays = 0;
        else if (where == "create_writer")
            fw.errors["create_writer"] = "bad file type";
        else if (where == "reject_input")
            fw.accepts_input = false;
        else if (where == "start_writing") {
            // Two settings are needed, because start_writing answers just true or false and the
            // reason is fetched through writer_error.
            fw.starts_writing = false;
            fw.errors["writer_error"] = "disk full";
        } else if (where == "start_writing_silently")
            fw.starts_writing = false;
        else if (where == "add_stream_output")
            fw.errors["add_stream_output"] = "output refused";
        else if (where == "start_capture")
            fw.errors["start_capture"] = "capture refused";

        QTemporaryDir tmp;
        const QString path = tmp.filePath("system_0002.m4a");
        write_file(path);
        const Run r = run_helper({path.toStdString()}, fw);
        QCOMPARE(r.status, 4);
        QCOMPARE(r.err, message + "\n");
        // No READY after a failed start, so a program waiting for that line cannot take it for a
        // running capture.
        QCOMPARE(r.out, std::string());
        QVERIFY(!QFile::exists(path)); // the old file is gone even so

        std::string tail;
        // One more name than commas: "set_events,load_shareable_content" has one comma and gives
        // 2.
        const std::size_t n =
            static_cast<std::size_t>(std::count(last_calls.begin(), last_calls.end(), ',')) + 1;
        // Must come before the subtraction below, which would wrap round to a huge index if the
        // log were shorter than n.
        QVERIFY(fw.calls.size() >= n);
        // Joins the last n calls the way the row writes them. Earlier calls are not compared, so
        // each row lists just the end that matters.
        for (std::size_t i = fw.calls.size() - n; i < fw.calls.size(); ++i)
            tail += (tail.empty() ? "" : ",") + fw.calls[i];
        QCOMPARE(tail, last_calls);
    }

    void stop_before_the_first_sample_cancels_the_file()
    {
        ScriptedFrameworks fw;
        QTemporaryDir tmp;
        // The scripted capture delivers no sample by itself, so no session starts. The stop then
        // cancels the writer instead of finishing it, and still counts as success with status 0.
        const Run r = run_helper({tmp.filePath("a.m4a").toStdString()}, fw);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, std::string("READY\n"));
        QCOMPARE(fw.calls, joined(START_CALLS, {"stop_capture", "sample_queue", "cancel_writing"}));
    }

    // Only valid, ready audio buffers count; a busy input drops the buffer.
    void sample_handling()
    {
        ScriptedFrameworks fw;
        fw.while_starting = [&](sysaudio::CaptureEvents &events) {
            events.on_sample_buffer(0, true, true, &SAMPLE_A);      // screen
            events.on_sample_buffer(AUDIO, false, true, &SAMPLE_A); // invalid
            events.on_sample_buffer(AUDIO, true, false, &SAMPLE_A); // data not ready
            // Switched between deliveries, so the same run shows a busy input and then a ready
            // one.
            fw.input_ready = false;
            events.on_sample_buffer(AUDIO, true, true, &SAMPLE_B); // starts the session, dropped
            fw.input_ready = true;
            events.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
        };
        QTemporaryDir tmp;
        QCOMPARE(run_helper({tmp.filePath("a.m4a").toStdString()}, fw).status, 0);
        // SAMPLE_B was delivered once, while the input was busy. Finding it here shows that the
        // session starts at the first usable sample even if that sample is not written.
        QCOMPARE(fw.session_sample, static_cast<sysaudio::SampleRef>(&SAMPLE_B));
        // Of five deliveries, three are ignored, one starts the session and is dropped, and one is
        // appended: hence one start_session_at and one append.
        QCOMPARE(fw.calls, joined(START_CALLS, {"start_session_at", "append", "stop_capture", "sample_queue",
                                                "mark_input_finished", "finish_writing"}));
    }

    // Samples that arrive before the start completes find no writer yet.
    void samples_before_the_writer_is_kept_are_ignored()
    {
        ScriptedFrameworks fw;
        // Fails at the last step before start_capture, when the writer has already been created
        // and started.
        fw.errors["add_stream_output"] = "output refused";
        std::ostringstream err;
        // Built directly, because run_helper gives no access to the recorder before its start or
        // after a failed one.
        sysaudio::SystemAudioRecorder recorder("/tmp/x.m4a", fw, err);
        recorder.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
        QVERIFY_THROWS_EXCEPTION(sysaudio::CaptureFailure, recorder.start());
        recorder.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
        QVERIFY(!recorder.session_started());
        // The failed step is still the last entry, so the sample sent after it caused no further
        // call.
        QCOMPARE(fw.calls.back(), std::string("add_stream_output"));
    }

    void stream_stopping_by_itself_is_reported_and_tolerated()
    {
        ScriptedFrameworks fw;
        fw.while_starting = [&](sysaudio::CaptureEvents &events) {
            // With a sample delivered first, the run ends by finishing the file; without one it
            // would be cancelled.
            events.on_sample_buffer(AUDIO, true, true, &SAMPLE_A);
            // Arrives while the capture start is still running. The start succeeds all the same,
            // READY is printed, and the helper goes on to the normal stop.
            events.on_stream_stopped("The display was disconnected.");
        };
        QTemporaryDir tmp;
        const Run r = run_helper({tmp.filePath("a.m4a").toStdString()}, fw);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, std::string("READY\n"));
        // The message carries a prefix and goes to the error output, so the READY line stays alone
        // on the standard output.
        QCOMPARE(r.err, std::string("ScreenCaptureKit stopped: The display was disconnected.\n"));
        QCOMPARE(fw.calls.back(), std::string("finish_writing"));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
TKL_TEST_MAIN(TestSystemAudioHelper)
#include "test_system_audio_helper.moc"
