#pragma once

#include <QString>

namespace tkl::test
{

// Text written in the source (UTF-8, Korean included) as a QString.
inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace tkl::test
