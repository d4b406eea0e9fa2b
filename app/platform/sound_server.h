#pragma once

// The system's sound server as the recorder sees it: whether the microphone
// and what the computer plays can be recorded now, and the FFmpeg inputs that
// record them. On Linux this is the PulseAudio protocol, which PipeWire also
// serves; elsewhere the FFmpeg back end records no sound yet, and a Windows
// input (dshow, wasapi) would be added here the same way.

#include <QList>
#include <QString>

#include <memory>

namespace tkl::platform
{

// One sound input of the capture: `-f <format> -i <device>`.
struct SoundInput {
    QString format;
    QString device;
    friend bool operator==(const SoundInput &, const SoundInput &) = default;
};

// The answer of the check before a recording.
struct SoundCheck {
    bool server_reachable = true;
    bool microphone_missing = false;   // wanted, but there is no input to record
    bool system_audio_missing = false; // wanted, but there is no output to listen to
    bool ok() const { return !microphone_missing && !system_audio_missing; }
};

class SoundServer
{
public:
    virtual ~SoundServer() = default;
    // Asks the server whether the wanted sounds can be recorded; never
    // throws, and waits at most about a second for a server that hangs.
    virtual SoundCheck check(bool microphone, bool system_audio) = 0;
    // The inputs that record the wanted sounds, microphone first; empty where
    // the system has no sound capture.
    virtual QList<SoundInput> inputs(bool microphone, bool system_audio) const = 0;
};

// A server that records nothing and finds nothing missing.
class SilentSoundServer : public SoundServer
{
public:
    SoundCheck check(bool, bool) override { return {}; }
    QList<SoundInput> inputs(bool, bool) const override { return {}; }
};

// The sound server of the system this program was built for.
std::unique_ptr<SoundServer> make_sound_server();

} // namespace tkl::platform
