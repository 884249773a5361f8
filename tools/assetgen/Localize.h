// The pictures' texts in other languages. Pictures are drawn in Chinese, the game's own
// language; those that carry a text are drawn once more per other language and saved under
// lang/<code>/<folder>/ of the asset tree, where the game looks first when it shows that
// language (see docs/language.md).
#pragma once

#include <string>

namespace assetgen {

// The language drawText writes in: "zh_CN" (the default) or "en_US".
void setPictureLanguage(const std::string& code);
const std::string& pictureLanguage();

// text in the picture language (itself in Chinese, or when no translation is known), and
// whether a translation was used since the last resetTranslated().
std::string localizedText(const std::string& text);
bool translatedSinceReset();
void resetTranslated();

// Chinese texts drawn in another language for which no translation is known (a new picture
// text nobody translated yet), one per line; "" when there were none.
std::string untranslatedTexts();

}  // namespace assetgen
