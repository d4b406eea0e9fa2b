#include "platform/ui_font.h"

#include <fontconfig/fontconfig.h>

namespace tkl::platform
{

namespace
{

QString find_korean_sans_family()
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

} // namespace

QString korean_sans_family()
{
    // Asked once; a second thread asking meanwhile waits for the answer.
    static const QString family = find_korean_sans_family();
    return family;
}

} // namespace tkl::platform
