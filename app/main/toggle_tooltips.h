#pragma once

// The tooltips of the two sound toggles, which say what each records on the
// system this program was built for.

namespace tkl
{

const char *system_audio_tooltip();
const char *microphone_tooltip();

} // namespace tkl
