// The main window's skins, colour schemes, application fonts and languages.
#include "app/AppLog.h"
#include "app/gui/PellorGUI.h"
#include "app/resources/BuiltInFonts.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/files/SimpleWriter.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

// Returned by value, so each use opens its own short-lived QSettings object. What one call writes
// is seen by the next call in this process, which the code below relies on when it stores a name
// and then reads it back.
QSettings pellorSkinSettings()
{
    return QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
}

// The fallback applies only while the key is absent; a stored empty text comes back as empty.
QString currentSchemeSetting()
{
    return pellorSkinSettings().value(QStringLiteral("Scheme"), QStringLiteral("Default")).toString();
}

QStringList folderNamesIn(const QString& root)
{
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

/** The text of a string property, or the current item of a string list. */
QString pellorSkinText(const zem::refptr<Property>& property)
{
    Translator* translator = property ? property->translator() : nullptr;
    return translator != nullptr ? translator->string() : QString();
}

// Does nothing when the property is null or holds another kind of translator, because qobject_cast
// passes null through.
void setPellorSkinText(const zem::refptr<Property>& property, const QString& text)
{
    if (auto* translator = qobject_cast<StringTranslator*>(property ? property->translator() : nullptr))
        translator->setString(text);
}

/** A scheme name the user typed must stay a file inside the skin's "Schemes" folder. */
bool isSafeSchemeName(const QString& name)
{
    // The two dots are refused anywhere, so "a..b" fails as well as "../a". An empty name passes;
    // callers test for that themselves.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QStringLiteral(".."));
}

} // namespace

// Worked out afresh on each call from the command line, the environment and the stored "Skin", so
// a newly stored skin counts from the next call on. An existing "-skindir" folder beats both other
// sources.
QDir PellorGUI::skinDir()
{
    const QStringList arguments = QCoreApplication::arguments();
    const int option = arguments.indexOf(QStringLiteral("-skindir"));
    // When "-skindir" is the last argument or names a missing path, the option is ignored and the
    // normal search goes on.
    if (option >= 0 && option + 1 < arguments.size() && QFile::exists(arguments.at(option + 1))) {
        qCDebug(lcApp) << "Using skin from Command line argument:" << arguments.at(option + 1);
        return QDir(arguments.at(option + 1));
    }

    const QString skin = pellorSkinSettings().value(QStringLiteral("Skin"), QStringLiteral("Default")).toString();
    QString root = QStringLiteral("/vfs:/Skins/");
    QStringList names;
    const QString environment = qEnvironmentVariable("PELLOR_GUI_SKINS_DIRECTORY");
    if (!environment.isEmpty()) {
        root = environment;
        names = folderNamesIn(root);
    } else {
        names = skinList();
    }
    // A stored skin whose folder is gone falls back to "Default": with "Night" stored and only
    // "Default" and "Blue" present, the result is "Default".
    if (names.contains(skin))
        return QDir(QDir(root).filePath(skin));
    if (names.contains(QStringLiteral("Default")))
        return QDir(QDir(root).filePath(QStringLiteral("Default")));
    qFatal(
        "%s",
        qPrintable(QCoreApplication::translate("FatalWarning", "The Application was not able to find any skins!!!")));
    return QDir();
}

// Looks at the built-in root only; skinDir() lists the folder itself when
// PELLOR_GUI_SKINS_DIRECTORY is set.
QStringList PellorGUI::skinList()
{
    return folderNamesIn(QStringLiteral("/vfs:/Skins"));
}

void PellorGUI::addApplicationFonts()
{
    Pellor::registerBuiltInFonts();
}

void PellorGUI::_grabTranslationFiles()
{
    const QDir folder(Utils::getDir(QStringLiteral("translations")));
    m_languages.clear();
    const QFileInfoList files =
        folder.entryInfoList(QStringList(QStringLiteral("*.qm")), QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // Eight characters are the five of a locale code plus ".qm". For "pellor_de_DE.qm", 15
        // long, mid(7, 5) below gives "de_DE"; a shorter name would make the start negative.
        if (name.size() < 8)
            continue;
        const QString code = name.mid(name.size() - 8, 5);
        const QString languageName = QLocale::languageToString(QLocale(code).language());
        QString displayName = languageName;
        // Loaded only to look up the language's own name; it is never installed and goes at the
        // end of the round.
        QTranslator translator;
        if (translator.load(file.absoluteFilePath())) {
            displayName = translator.translate("AAA__Language__AAA", "LANGUAGENAME");
            // A translation that does not name its language is listed under the locale's.
            if (displayName.isEmpty())
                displayName = languageName;
        } else {
            qCWarning(lcApp) << "Could not load " << name;
        }
        // Keyed by the displayed name, which selectLanguage() turns back into the code. A second
        // file with the same displayed name replaces the first.
        m_languages.insert(displayName, code);
    }
}

void PellorGUI::selectLanguage()
{
    const QString name = pellorSkinText(m_selectLanguage);
    pellorSkinSettings().setValue(QStringLiteral("Language"), m_languages.value(name));
}

void PellorGUI::selectSkin()
{
    const QString skin = pellorSkinText(m_selectSkin);
    if (skin == m_currentSkin)
        return;
    m_currentSkin = skin;
    // Must be stored before the next two calls: both go through skinDir(), which reads this
    // setting.
    pellorSkinSettings().setValue(QStringLiteral("Skin"), skin);
    grabSchemeFiles();
    // Not forced: if the path stays the same, as under "-skindir", the view is only updated.
    // Otherwise _loadQml() retires the old view and loads the new one a moment later, since the
    // selection may come from QML that is still running.
    _loadQml(QStringLiteral("main.qml"), false);
}

void PellorGUI::grabSchemeFiles()
{
    const QDir schemes(QStringLiteral("%1/Schemes").arg(skinDir().path()));
    m_schemeNames.clear();
    const QStringList files =
        schemes.entryList(QStringList(QStringLiteral("*.scheme")), QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Each name is copied because remove() changes it in place: "Night.scheme" is listed as
    // "Night".
    for (QString file : files)
        m_schemeNames.append(file.remove(QStringLiteral(".scheme"), Qt::CaseInsensitive));
    // The stored scheme is preferred, then "Default": with the names "Night" and "Default" and
    // "Gone" stored, the index goes from -1 to 1. If neither is found, the property keeps its
    // former state.
    int index = m_schemeNames.indexOf(currentSchemeSetting());
    if (index < 0)
        index = m_schemeNames.indexOf(QStringLiteral("Default"));
    if (!m_schemeNames.isEmpty() && index >= 0)
        m_selectScheme->replace(StringListTranslator::createInitialState(index, index, m_schemeNames), true);
}

void PellorGUI::loadSchemeFile()
{
    // The list is filled by grabSchemeFiles(), which therefore has to run first.
    if (m_schemeNames.isEmpty()) {
        qCWarning(lcApp) << "Could not fine any scheme file";
        return;
    }
    StateMap* map = stateMap();
    // The file is chosen by the stored setting, not by the selection property, so selectScheme()
    // stores the name before it calls this.
    QString file = QStringLiteral("%1/Schemes/%2.scheme").arg(skinDir().path(), currentSchemeSetting());
    if (!QFile::exists(file))
        file = QStringLiteral(":/Default.scheme");
    if (!SimpleLoader::loadAndList(file, map, QString(), m_schemeColorList.get(),
                                   QStringLiteral("#[0-9a-fA-F]{6,8}"))) {
        qCWarning(lcApp) << "Scheme file could not be loaded from" << file << "!!!!";
        return;
    }
    qCDebug(lcApp) << "Scheme file loaded from" << file << "successfully !";
    // The same file is read a second time, now for the names under "/Scheme/", with a temporary
    // property receiving the list. If that property holds no string list, "/Scheme/children" is
    // replaced with an empty one.
    Property* children = map->getProperty("/Temp/SchemeChildren");
    if (SimpleLoader::loadAndList(file, map, QStringLiteral("/Scheme/"), children, QStringLiteral(".*"))) {
        QStringList names;
        if (auto* list = qobject_cast<StringListTranslator*>(children->translator()))
            names = list->getQStringList();
        map->getProperty("/Scheme/children")->replace(ChildListTranslator::createInitialState(names), true);
    }
}

void PellorGUI::selectScheme()
{
    const QString scheme = pellorSkinText(m_selectScheme);
    pellorSkinSettings().setValue(QStringLiteral("Scheme"), scheme);
    const bool isDefault = scheme == QLatin1String("Default");
    if (isDefault)
        qCDebug(lcApp) << "DEFAULT scheme set; disabling delete and apply";
    else
        qCDebug(lcApp) << "DEFAULT scheme  not set; enabling delete and apply";
    for (const zem::refptr<Property>& trigger : {m_deleteScheme, m_applySchemeChange}) {
        if (auto* translator = qobject_cast<TwoStateTranslator*>(trigger->translator())) {
            // Editable must be the opposite of isDefault, so equal values mean a change is due.
            // For "Default" with editable true it is switched off; for "Night" with editable true
            // nothing is written. deleteScheme() and applySchemeChange() refuse to act while it is
            // off.
            if (translator->editable() == isDefault)
                translator->setEditable(!isDefault);
        }
    }
    loadSchemeFile();
}

bool PellorGUI::writeScheme(const QString& file)
{
    if (SimpleWriter::save(file, stateMap(), QStringLiteral("/Scheme/")))
        return true;
    qCWarning(lcApp) << "The scheme could not be saved to" << file;
    return false;
}

void PellorGUI::saveScheme()
{
    const QString file = pellorSkinText(m_saveScheme);
    if (file.isEmpty())
        return;
    writeScheme(file);
    // The stored scheme name is untouched here, so rereading the folder keeps that scheme selected
    // if its file is there.
    grabSchemeFiles();
}

void PellorGUI::newScheme()
{
    const QString name = pellorSkinText(m_newScheme);
    if (name.isEmpty() || name == QLatin1String("Default"))
        return;
    auto* select = qobject_cast<StringListTranslator*>(m_selectScheme->translator());
    const int defaultIndex = select != nullptr ? select->getQStringList().indexOf(QStringLiteral("Default")) : -1;
    if (defaultIndex < 0)
        return;
    if (!isSafeSchemeName(name)) {
        qCWarning(lcApp) << "Refusing the scheme name" << name;
        setPellorSkinText(m_newScheme, QString());
        return;
    }
    // Remembered for the way back. The select pointer is used again only after duplicateSchemeAs()
    // returned false, which happens before grabSchemeFiles() could replace the state it came from.
    const int previousIndex = select->currentIdx();
    select->setCurrentIdx(defaultIndex);
    // Written here rather than through "DuplicateScheme" so that a failed save can go back.
    if (!duplicateSchemeAs(name) && previousIndex != defaultIndex)
        select->setCurrentIdx(previousIndex);
    setPellorSkinText(m_duplicateScheme, QString());
    // Clearing the text lets the same name be entered again; a reaction to the empty text ends at
    // the first check.
    setPellorSkinText(m_newScheme, QString());
}

void PellorGUI::duplicateScheme()
{
    const QString name = pellorSkinText(m_duplicateScheme);
    if (name.isEmpty() || name == QLatin1String("Default"))
        return;
    duplicateSchemeAs(name);
    setPellorSkinText(m_duplicateScheme, QString());
}

bool PellorGUI::duplicateSchemeAs(const QString& text)
{
    if (!isSafeSchemeName(text)) {
        qCWarning(lcApp) << "Refusing the scheme name" << text;
        return false;
    }
    const QString suffix = QStringLiteral(".scheme");
    const bool hasSuffix = text.endsWith(suffix);
    const QString fileName = hasSuffix ? text : text + suffix;
    // "Night" and "Night.scheme" both give the file "Night.scheme" and the scheme "Night". The
    // check below works on the stripped name, so ".scheme" (empty) and "Default.scheme" are
    // refused too.
    const QString scheme = hasSuffix ? text.left(text.lastIndexOf(suffix)) : text;
    if (scheme.isEmpty() || scheme == QLatin1String("Default"))
        return false;
    if (!writeScheme(QStringLiteral("%1/Schemes/%2").arg(skinDir().path(), fileName)))
        return false;
    // Stored only after the file was written, and before the list is refilled, because
    // grabSchemeFiles() selects whatever this setting names.
    pellorSkinSettings().setValue(QStringLiteral("Scheme"), scheme);
    grabSchemeFiles();
    return true;
}

void PellorGUI::deleteScheme()
{
    auto* trigger = qobject_cast<TwoStateTranslator*>(m_deleteScheme->translator());
    if (trigger == nullptr || !trigger->state() || !trigger->editable())
        return;
    // Switched back first, so a reaction to this change finds the state off and returns above.
    trigger->toggle(false);
    const QString scheme = pellorSkinText(m_selectScheme);
    if (scheme == QLatin1String("Default"))
        return;
    QFile file(QStringLiteral("%1/Schemes/%2.scheme").arg(skinDir().path(), scheme));
    // The setting still names the removed scheme, so grabSchemeFiles() no longer finds it and
    // selects "Default" if that is listed. If removal fails, list and selection stay as they are.
    if (file.exists() && file.remove())
        grabSchemeFiles();
}

void PellorGUI::applySchemeChange()
{
    auto* trigger = qobject_cast<TwoStateTranslator*>(m_applySchemeChange->translator());
    if (trigger == nullptr || !trigger->state() || !trigger->editable())
        return;
    trigger->toggle(false);
    const QString scheme = pellorSkinText(m_selectScheme);
    // Overwrites the selected scheme's file with the current "/Scheme/" values. The set of names
    // does not change, so the list is not read again.
    if (scheme != QLatin1String("Default"))
        writeScheme(QStringLiteral("%1/Schemes/%2.scheme").arg(skinDir().path(), scheme));
}
