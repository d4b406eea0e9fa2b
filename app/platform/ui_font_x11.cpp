#include "platform/ui_font.h"

#include <fontconfig/fontconfig.h>

namespace tkl::platform
{

namespace
{

// The family of fontconfig's best match for `request`, if that font passes
// `writes` (the best match on a desktop without such a font is any font).
QString matched_family(const char *request, bool (*writes)(FcPattern *))
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(request));
    if (!pattern)
        return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return {};
    QString family;
    FcChar8 *name = nullptr;
    if (writes(match) && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char *>(name));
    FcPatternDestroy(match);
    return family;
}

bool writes_korean(FcPattern *font)
{
    FcLangSet *languages = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>("ko")) == FcLangEqual;
}

bool writes_emoji(FcPattern *font)
{
    constexpr FcChar32 WAVING_HAND = 0x1F44B;
    FcCharSet *characters = nullptr;
    return FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) == FcResultMatch &&
           FcCharSetHasChar(characters, WAVING_HAND);
}

QStringList find_desktop_font_families()
{
    QStringList families;
    for (const QString &family :
         {matched_family("sans-serif:lang=ko", writes_korean), matched_family("emoji", writes_emoji)})
        if (!family.isEmpty() && !families.contains(family))
            families << family;
    return families;
}

} // namespace

QStringList desktop_font_families()
{
    // Asked once; a second thread asking meanwhile waits for the answer.
    static const QStringList families = find_desktop_font_families();
    return families;
}

} // namespace tkl::platform
