#include "platform/sound_server.h"

namespace tkl::platform
{

// The FFmpeg back end records no sound on Windows yet.
std::unique_ptr<SoundServer> make_sound_server()
{
    return std::make_unique<SilentSoundServer>();
}

} // namespace tkl::platform
