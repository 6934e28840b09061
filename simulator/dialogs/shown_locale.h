// The locale in which the dialogs show numbers: the user's, without group
// separators (a position reads "1234,500 mm", not "1.234,500 mm").
#pragma once

#include <QLocale>

namespace k418sim {

inline QLocale ShownLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc;
}

}  // namespace k418sim
