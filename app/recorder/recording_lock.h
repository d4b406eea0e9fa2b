#pragma once

// The mark of a recording in progress: a small hidden file beside the
// recording's files, ".<name>.recording.lock", locked by the program for as
// long as the recording runs. It holds the owner's process id and what the
// recovery of an interrupted recording needs. A completed stop removes it; a
// lock that no running program holds tells of a recording whose program
// ended (see recording_recovery.h).

#include "platform/file_lock.h"
#include "platform/process_identity.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tkl
{

inline constexpr const char *RECORDING_LOCK_SUFFIX = ".recording.lock";

// A capture child of the recording: ended by the recovery when it outlived
// its program and is still that process.
struct RecordingChild {
    qint64 pid = 0;
    platform::ProcessIdentity identity;
    friend bool operator==(const RecordingChild &, const RecordingChild &) = default;
};

// The content of a lock. Files are named without their folder: they lie in
// the lock's own folder, which may have been renamed since.
struct RecordingLockInfo {
    qint64 pid = 0;
    QString output;                 // the MP4 the recording makes
    QStringList parts;              // the captured streams, in recording order
    QString join_list;              // the concat list of the join
    QString log;                    // the recording log
    QList<RecordingChild> children; // the capture children running when it was written
    // macOS segments: the folder of the segments (recorder_macos.cpp), and
    // whether the movies' own sound is the microphone's. Empty for FFmpeg.
    QString segment_dir;
    bool microphone = false;
    // The recording was asked to stop and the stop failed: the program did
    // not end during it.
    bool stop_failed = false;

    QByteArray to_json() const;
    // Absent when `json` is not a lock's content.
    static std::optional<RecordingLockInfo> from_json(const QByteArray &json);
};

// The lock of the running recording, held by the recorder.
class RecordingLock
{
public:
    // Writes `info` (this process's id, the file names of the paths given)
    // into the lock at `path` and holds it; a later call for the same path
    // updates it. False when the file can't be written or locked.
    bool write(const QString &path, RecordingLockInfo info);
    // Deletes the lock: the recording is complete.
    void remove();

private:
    std::unique_ptr<platform::FileLock> _lock;
};

} // namespace tkl
