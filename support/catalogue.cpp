/*
 * Loads the program's own translation catalogue and Qt's German translations at start-up.
 * InstallCatalogue loads the catalogue once into a process-wide translator. It then hands LookUp
 * to k418 so that non-Qt code can translate too. SetUpShownLanguage picks the language from the
 * settings file or the environment and falls back to Qt's German texts.
 */
#include "catalogue.h"

#include "inifile.h"
#include "program_files.h"
#include "translate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The one catalogue, alive until the process ends (k418::Translated may be
// called by any thread until then).
QTranslator *Catalogue = nullptr;

std::string LookUp(const char *context, const char *text)
{
    return Catalogue ? Catalogue->translate(context, text).toStdString() : std::string();
}

}  // namespace

std::string CatalogueFile(ShownLanguage language)
{
    if (language == ShownLanguage::German)
        return {};
    const std::string file =
        FindShippedFile(std::string("translations/k418_") + LanguageCode(language) + ".qm");
    return QFileInfo(QString::fromStdString(file)).isFile() ? file : std::string();
}

bool InstallCatalogue(ShownLanguage language)
{
    const std::string file = CatalogueFile(language);
    // German always gives an empty path. A second call after a successful install returns false
    // and changes nothing.
    if (file.empty() || Catalogue)
        return false;
    auto *catalogue = new QTranslator;
    catalogue->setObjectName(QStringLiteral("K418Catalogue"));
    if (!catalogue->load(QString::fromStdString(file))) {
        delete catalogue;
        return false;
    }
    // The catalogue is never deleted, so LookUp can use it from any thread.
    Catalogue = catalogue;
    // With no application object, only k418 lookups use the catalogue.
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(catalogue);
    // LookUp is registered only after Catalogue is set.
    k418::SetTextLookup(&LookUp);
    return true;
}

ShownLanguage SetUpShownLanguage(const std::string &settingsPath)
{
    const ShownLanguage language =
        ChooseLanguage(TMyINIFile(settingsPath).ReadString("Programm", "Sprache", ""), ProcessEnvironment);
    // Any other language, or English whose catalogue is missing, falls through to Qt's German
    // translations.
    if (language == ShownLanguage::English && InstallCatalogue(language))
        return language;
    // Qt's catalogue "qt_de" (which pulls in qtbase_de and the other
    // modules' catalogues) from Qt's translations folder.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // The translator is parented to the application, so it lives as long as the application; it is
    // deleted at once if loading fails.
    translator->setObjectName(QStringLiteral("QtGermanTranslations"));
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    // The chosen language is returned even when its catalogue could not be installed.
    return language;
}
