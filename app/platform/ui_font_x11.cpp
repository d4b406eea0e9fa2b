#include "platform/ui_font.h"

#include <fontconfig/fontconfig.h>

namespace tkl::platform
{

QString korean_sans_family()
{
    const auto *korean = reinterpret_cast<const FcChar8 *>("ko");
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif:lang=ko"));
    if (!pattern)
        return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return {};
    // The best match on a desktop without a Korean font writes no Korean.
    QString family;
    FcLangSet *languages = nullptr;
    FcChar8 *name = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
        FcLangSetHasLang(languages, korean) == FcLangEqual &&
        FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char *>(name));
    FcPatternDestroy(match);
    return family;
}

} // namespace tkl::platform
