/*
 * Goes through UTF-8 and the toolkit's string to fold case, then copies out whole code points.
 */
#include "pm/display/textface.h"

#include "pm/win/cp850.h"

#include <QList>
#include <QString>

namespace pm {

std::u32string FoldedCase(std::string_view cp850)
{
    const QList<uint> folded = QString::fromStdString(cp850::ToUtf8(cp850)).toCaseFolded().toUcs4();
    return std::u32string(folded.begin(), folded.end());
}

} // namespace pm
