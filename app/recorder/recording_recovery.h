#pragma once

// Recovery of recordings whose program ended while recording (a crash, kill
// -9, a power loss) or whose stop failed: what was captured becomes the MP4 the recording would
// have made, by the same join, re-wrap and validation as a stop; the macOS
// back end's segments are prepared and joined as its stop does, and a
// segment that a killed recorder left unfinished is kept and named.

#include <QString>
#include <QStringList>

namespace tkl
{

struct ToolLookup;

struct RecoveryOutcome {
    QStringList recovered; // the MP4s made, full paths
    QStringList unstopped; // those of them whose recording's stop had failed
    QStringList kept;      // files of recordings that could not be made into an MP4, left as they were
    QStringList reasons;   // why, one message per such recording
};

// Looks in `save_dir` for marks of recordings in progress (recording_lock.h)
// that no running program holds and turns each into its MP4. Files of a
// recording that can't be recovered are never deleted; its mark is removed
// so that it is reported once. FFmpeg and ffprobe are found by `tools`.
// Blocks while they run: call it off the UI thread.
RecoveryOutcome recover_interrupted_recordings(const QString &save_dir, const ToolLookup &tools);

// What the user is told, in Korean; empty when there is nothing to tell.
QString recovery_message(const RecoveryOutcome &outcome);

} // namespace tkl
