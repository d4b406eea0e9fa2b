#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tkl::test
{

struct CommandResult {
    int exit_code = -1; // -1 when it did not start or did not finish in time
    QByteArray out;
    QByteArray err;
};

// Runs a program with an argument list and waits for it.
CommandResult run_command(const QString &program, const QStringList &args, int timeout_ms = 60000,
                          const QByteArray &input = {});

// Runs a program and throws std::runtime_error (with its error output) unless it exits 0.
QByteArray require_success(const QString &program, const QStringList &args, int timeout_ms = 60000);

// Duration in seconds and frame count of the first video stream, from ffprobe.
struct MediaInfo {
    double duration = 0;
    int video_frames = 0;
    QString video_codec;
    QStringList stream_codecs; // every stream, in order
};
MediaInfo probe_media(const QString &path);

} // namespace tkl::test
