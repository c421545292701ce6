#include "app/script/PellorScriptRoot.h"

#include "app/AppLog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/QObjColorProperty.h"
#include "app/qml/QObjProperty.h"
#include "app/splash/ProgramVersion.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/devices/ControlNames.h"
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/utils/Utils.h"
#include "foundation/utils/zemUtils.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

namespace {

const char* const kLearnActionCurrentIdPath = "/Engine/AssignmentLearner/LearnActionCurrentId";
const char* const kLearnPathPath = "/Engine/AssignmentLearner/LearnPath";
const char* const kLearnPathOnlyContValuePath = "/Engine/AssignmentLearner/LearnPathOnlyContValue";
const char* const kLearnPathOnlyOnOffValuePath = "/Engine/AssignmentLearner/LearnPathOnlyOnOffValue";
const char* const kLearnPathShiftPath = "/Engine/AssignmentLearner/LearnPathShift";
const char* const kLearnPathOutputPath = "/Engine/AssignmentLearner/LearnPathOutput";
const char* const kLearnButtonTypePath = "/Engine/AssignmentLearner/LearnButtonType";
const char* const kBrowserCurrentViewPath = "/Engine/Browser/CurrentView";

// How long the mouse focus may stay lost after the last dialog went, and how long the
// invisible box that takes it back stays up.
const int kScriptRootMouseFocusCheckMs = 1000;
const int kScriptRootRestoringBoxMs = 40;

/** The extension a save filter gives a name chosen without it: from the filter's last "."
    through the letters and digits after it, so "Playlist (*.m3u)" gives ".m3u" and not
    ".m3u)". Empty when nothing names an extension there ("*.*" included). */
QString scriptRootFilterExtension(const QString& filter)
{
    const int dot = filter.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    int end = dot + 1;
    while (end < filter.size() && filter.at(end).isLetterOrNumber())
        ++end;
    return end > dot + 1 ? filter.mid(dot, end - dot) : QString();
}

/** The folder a chosen file is to go to, when it does not exist; empty when it does. */
QString scriptRootMissingFolder(const QString& file)
{
    const QFileInfo chosen(file);
    return file.isEmpty() || chosen.absoluteDir().exists() ? QString() : chosen.absolutePath();
}

QString scriptRootNoSuchFolderText(const QString& folder)
{
    return QCoreApplication::translate("PellorGUI", "The folder %1 does not exist: choose one that does.")
        .arg(QDir::toNativeSeparators(folder));
}

/** Says that a folder does not exist in a warning box drawn in palette: a box is a window
    of its own, which takes no colours from the dialog it opens over. */
void scriptRootSayNoSuchFolder(QWidget* parent, const QString& title, const QString& folder, const QPalette& palette)
{
    QMessageBox box(QMessageBox::Warning, title, scriptRootNoSuchFolderText(folder), QMessageBox::Ok, parent);
    box.setPalette(palette);
    box.exec();
}

/**
    The save dialog: a name in a folder that does not exist is refused with a word, and the
    dialog stays, as it does for a name it cannot take; the file could never be made there
    (Qt's own dialog takes such a name as it is typed).
*/
class ScriptRootSaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        // A dialog of the desktop's own has closed already and checks for itself; its answer is
        // checked once it returns.
        const QString missing = isVisible() ? scriptRootMissingFolder(selectedFiles().value(0)) : QString();
        if (missing.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        scriptRootSayNoSuchFolder(this, windowTitle(), missing, palette());
    }
};

/** A wrapper handed to QML stays ours: QML would otherwise collect what a slot returns. */
template <typename Wrapper>
Wrapper* ownedByScriptRoot(Wrapper* wrapper)
{
    QQmlEngine::setObjectOwnership(wrapper, QQmlEngine::CppOwnership);
    return wrapper;
}

/** The property's translator as T, null while the property has none of that kind (the engine
    that registers it is not built). */
template <typename T>
T* scriptRootTranslator(const zem::refptr<Property>& property)
{
    return property ? dynamic_cast<T*>(property->translator()) : nullptr;
}

} // namespace

PellorScriptRoot::PellorScriptRoot(StateMap* map, PellorGUI* gui, WaveformViewControl* control)
    : m_stateMap(map)
    , m_gui(gui)
    , m_waveformViewControl(control)
{
    if (m_waveformViewControl)
        m_waveformViewControl->setParent(this);
    m_learnActionCurrentId = _learnProperty(kLearnActionCurrentIdPath);
    m_learnPath = _learnProperty(kLearnPathPath);
    m_learnPathOnlyContValue = _learnProperty(kLearnPathOnlyContValuePath);
    m_learnPathOnlyOnOffValue = _learnProperty(kLearnPathOnlyOnOffValuePath);
    m_learnPathShift = _learnProperty(kLearnPathShiftPath);
    m_learnPathOutput = _learnProperty(kLearnPathOutputPath);
    m_learnButtonType = _learnProperty(kLearnButtonTypePath);
    m_currentView = _learnProperty(kBrowserCurrentViewPath);
    m_allKeyboardState = PellorKeyboardState::create(QString::fromLatin1(kKeyboardHandlerStateAll), this);
}

PellorScriptRoot::~PellorScriptRoot()
{
    // While the main window's keyboard handler still knows this root's state.
    m_allKeyboardState = PellorKeyboardState();
    // A dialog's destruction takes it out of the list (killMe).
    while (!m_dialogs.isEmpty()) {
        const int before = m_dialogs.size();
        delete m_dialogs.first();
        if (m_dialogs.size() == before)
            m_dialogs.removeFirst();
    }
    // Explicitly, before the references below go: a wrapper stops observing its property in
    // its destructor.
    qDeleteAll(m_colorProperties);
    m_colorProperties.clear();
    qDeleteAll(m_properties);
    m_properties.clear();
    qDeleteAll(m_fontProperties);
    m_fontProperties.clear();
    m_learnActionCurrentId.reset();
    m_learnPath.reset();
    m_learnPathOnlyContValue.reset();
    m_learnPathOnlyOnOffValue.reset();
    m_learnPathShift.reset();
    m_learnPathOutput.reset();
    m_learnButtonType.reset();
    m_currentView.reset();
    m_waveformViewControl.reset();
    m_mouseFocusTimer.stop();
}

PellorKeyboardHandler* PellorScriptRoot::_keyboardHandler() const
{
    return m_gui != nullptr ? m_gui->keyboardHandler() : nullptr;
}

int PellorScriptRoot::createKeyboardState(const QString& stateName)
{
    PellorKeyboardHandler* handler = _keyboardHandler();
    return handler != nullptr ? handler->createState(stateName) : 0;
}

void PellorScriptRoot::destroyKeyboardState(int stateId)
{
    if (PellorKeyboardHandler* handler = _keyboardHandler())
        handler->destroyState(stateId);
}

void PellorScriptRoot::raiseKeyboardState(int stateId)
{
    if (PellorKeyboardHandler* handler = _keyboardHandler())
        handler->raiseState(stateId);
}

void PellorScriptRoot::resetKeyboardState(int stateId)
{
    if (PellorKeyboardHandler* handler = _keyboardHandler())
        handler->resetState(stateId);
}

QString PellorScriptRoot::platformSpecificPropertyPath(const QString& path)
{
    return path + QStringLiteral("_mac");
}

void PellorScriptRoot::registerBrowser(IScriptBrowserItem* browser)
{
    m_browser = browser;
}

void PellorScriptRoot::unregisterBrowser()
{
    m_browser = nullptr;
}

void PellorScriptRoot::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    emit toolTipChanged();
}

void PellorScriptRoot::setToolTipPos(const QPoint& point)
{
    if (point == m_toolTipPos)
        return;
    m_toolTipPos = point;
    emit toolTipChanged();
}

QPoint PellorScriptRoot::getToolTipPos() const
{
    // The skin places its tip where the mouse is now; the stored point is only a change signal.
    return m_gui != nullptr ? m_gui->mapFromGlobal(QCursor::pos()) : QCursor::pos();
}

void PellorScriptRoot::setPellorBrowserReady()
{
    if (m_ready)
        return;
    m_ready = true;
    emit pellorReadyChanged();
}

void PellorScriptRoot::addToEventLog(const QString& logText)
{
    qCDebug(lcApp) << logText;
}

bool PellorScriptRoot::createProperty(const QString& name, bool persistent, int type)
{
    auto refuse = [](const QString& message) {
        qCDebug(lcApp).noquote() << message;
        return false;
    };
    // QML names the property; where it lives is ours to say.
    if (name.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("The path %1 could not be created, all properties have to start with "
                                     "/GUI/Scripted/!")
                          .arg(name));
    StateMap* map = m_stateMap.get();
    if (map == nullptr)
        return refuse(QStringLiteral("The path %1 could not be created, the property tree is gone").arg(name));
    // Looked up without creating it, so a skin's names leave no empty properties at the root.
    const QByteArray bare = name.toUtf8();
    if (map->propertyExists(bare.constData()) && !map->getProperty(bare.constData())->state().isUnset())
        return refuse(QStringLiteral("The path %1 could not be created because it already exists").arg(name));
    const State initial = map->createInitialState(type);
    if (initial.isUnset())
        return refuse(QStringLiteral("Couldn't create state of type %1 for path %2").arg(type).arg(name));
    if (m_gui == nullptr)
        return refuse(QStringLiteral("The path %1 could not be created without a main window").arg(name));
    m_gui->registerScriptedPropery(name, initial, persistent);
    return true;
}

QObjProperty* PellorScriptRoot::getProperty(const QString& path)
{
    StateMap* map = m_stateMap.get();
    if (map == nullptr || path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    Property* property = map->getProperty(path.toUtf8().constData());
    QObjProperty*& wrapper = m_properties[property];
    if (wrapper == nullptr)
        wrapper = new QObjProperty(property, this);
    return ownedByScriptRoot(wrapper);
}

QObjColorProperty* PellorScriptRoot::getColorProperty(const QString& path)
{
    StateMap* map = m_stateMap.get();
    if (map == nullptr || path.isEmpty())
        return nullptr;
    Property* property = map->getProperty(path.toUtf8().constData());
    QObjColorProperty*& wrapper = m_colorProperties[property];
    if (wrapper == nullptr)
        wrapper = new QObjColorProperty(property, this);
    return ownedByScriptRoot(wrapper);
}

PellorFontProperty* PellorScriptRoot::getFontProperty(const QString& path)
{
    return _fontProperty(path, "PellorFontProperty *PellorScriptRoot::getFontProperty(const QString &)");
}

PellorFontProperty* PellorScriptRoot::getPlatformFontProperty(const QString& path)
{
    return _fontProperty(platformSpecificPropertyPath(path),
                         "PellorFontProperty *PellorScriptRoot::getPlatformFontProperty(const QString &)");
}

PellorFontProperty* PellorScriptRoot::_fontProperty(const QString& path, const char* caller)
{
    StateMap* map = m_stateMap.get();
    if (map == nullptr) {
        qCDebug(lcApp) << "GUI:" << caller << "No StateMap";
        return nullptr;
    }
    if (path.isEmpty())
        qCDebug(lcApp) << "GUI:" << caller << "Path is empty";
    const zem::refptr<Property> property = map->getProperty(path.toUtf8().constData());
    PellorFontProperty*& wrapper = m_fontProperties[property.get()];
    if (wrapper == nullptr)
        wrapper = new PellorFontProperty(property, this);
    return ownedByScriptRoot(wrapper);
}

void PellorScriptRoot::grabCurrentView()
{
    auto* views = scriptRootTranslator<StringListTranslator>(m_currentView);
    if (views == nullptr)
        return;
    m_savedView = views->currentIdx();
    views->setCurrentIdx(0);
}

void PellorScriptRoot::releaseCurrentView()
{
    auto* views = scriptRootTranslator<StringListTranslator>(m_currentView);
    if (views != nullptr)
        views->setCurrentIdx(m_savedView);
    m_savedView = 0;
}

int PellorScriptRoot::learn(const QString& path, const QString& shiftPath, const QString& statePath, int allowedTypes,
                            int buttonType)
{
    if (m_learning)
        return -1;
    m_learning = true;
    _setLearnText(m_learnPathShift, shiftPath);
    _setLearnText(m_learnPathOutput, statePath);
    if (auto* types = scriptRootTranslator<StringListTranslator>(m_learnButtonType))
        types->setCurrentIdx(buttonType);
    if (allowedTypes == 2)
        _setLearnText(m_learnPathOnlyOnOffValue, path);
    else if (allowedTypes == 1)
        _setLearnText(m_learnPathOnlyContValue, path);
    else
        _setLearnText(m_learnPath, path);
    ++m_learnCounter;
    if (auto* id = scriptRootTranslator<IntegerTranslator>(m_learnActionCurrentId))
        id->setValue(m_learnCounter);
    return m_learnCounter;
}

void PellorScriptRoot::stopLearning()
{
    m_learning = false;
    // The "only" paths stay: learn mode reads the general path, the shift and the output.
    _setLearnText(m_learnPathShift, QString());
    _setLearnText(m_learnPathOutput, QString());
    _setLearnText(m_learnPath, QString());
}

QString PellorScriptRoot::controlName(const QString& path) const
{
    StateMap* map = m_stateMap.get();
    return map != nullptr ? ControlNames::of(map, path) : QString();
}

WaveformSampler* PellorScriptRoot::getSampler(int index)
{
    return m_waveformViewControl ? m_waveformViewControl->getSampler(index) : nullptr;
}

WaveformViewControl* PellorScriptRoot::waveformViewControl() const
{
    return m_waveformViewControl.get();
}

QString PellorScriptRoot::version() const
{
    return Pellor::programVersion();
}

void PellorScriptRoot::setDebugValue(const QString& name, const QString& value)
{
    m_debugValues.insert(name, value);
    emit debugValueChanged();
}

QString PellorScriptRoot::debugValue(const QString& name) const
{
    return m_debugValues.value(name, QStringLiteral("not set"));
}

QColor PellorScriptRoot::hoverColor(const QColor& color, float amount) const
{
    const int factor = int(amount * 100.0f);
    if (float(color.value()) * amount > 255.0f)
        return color.darker(factor);
    return color.lighter(factor);
}

QString PellorScriptRoot::abbreviate(const QString& str, int availableSpace, const QFont& font) const
{
    const QFontMetrics metrics(font);
    QString text = str;
    int step = -1;
    while (metrics.tightBoundingRect(text).width() > availableSpace) {
        text = Utils::abbreviateMore(text, step);
        if (step >= 3)
            break;
    }
    return text;
}

QString PellorScriptRoot::getTextFromFile(const QUrl& url) const
{
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't find ") + path;
    return QString::fromUtf8(file.readAll());
}

QPixmap PellorScriptRoot::getScreenShot()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen != nullptr ? screen->grabWindow(0) : QPixmap();
    const QString folder = zemUtils::path::userAppFolder(QStringLiteral("Zorvane"), QStringLiteral("Brixel"));
    shot.save(QDir(folder).filePath(QStringLiteral("screenshot.png")), "PNG");
    return shot;
}

zem::refptr<Property> PellorScriptRoot::_learnProperty(const char* path) const
{
    StateMap* map = m_stateMap.get();
    return map != nullptr ? zem::refptr<Property>(map->getProperty(path)) : zem::refptr<Property>();
}

void PellorScriptRoot::_setLearnText(const zem::refptr<Property>& property, const QString& text)
{
    if (auto* translator = scriptRootTranslator<StringTranslator>(property))
        translator->setString(text);
}

QString PellorScriptRoot::getFullPathFromQmlFile(const QString& qmlFile) const
{
    const QString path = QDir::cleanPath(PellorGUI::skinDir().path()) + QDir::separator() + qmlFile;
    return QFileInfo(path).isFile() ? path : QString();
}

QWidget* PellorScriptRoot::_resolveParentWindow(bool hasParent, QObject* parent) const
{
    if (!hasParent)
        return nullptr;
    if (auto* widget = qobject_cast<QWidget*>(parent))
        return widget;
    return m_gui;
}

QPalette PellorScriptRoot::dialogPalette() const
{
    const auto scheme = [this](const char* key, const QColor& fallback) {
        StateMap* map = m_stateMap.get();
        Property* property = map != nullptr ? map->getProperty(key) : nullptr;
        Translator* translator = property != nullptr ? property->translator() : nullptr;
        const QColor color = translator != nullptr && property->state().type() == StringTranslator::TypeCode
            ? QObjColorProperty::colorFromText(translator->string())
            : QColor();
        return color.isValid() ? color : fallback;
    };
    // The layers of the skin's boxes over the background: the same tints as its palette.
    const auto tint = [](const QColor& base, const QColor& over, double share) {
        return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * share,
                                base.greenF() + (over.greenF() - base.greenF()) * share,
                                base.blueF() + (over.blueF() - base.blueF()) * share);
    };
    const QColor background = scheme("/Scheme/Background", QColor(0x0E, 0x0E, 0x12));
    const QColor text = scheme("/Scheme/Font/Light", QColor(0xD8, 0xD8, 0xDC));
    const QColor highlight = scheme("/Scheme/Highlight", QColor(0x4F, 0x8F, 0xD6));
    const QColor panel = tint(background, Qt::white, 0x0B / 255.0);
    const QColor control = tint(background, Qt::white, 0x21 / 255.0);
    const QColor field = tint(background, Qt::black, 0x40 / 255.0);
    const QColor faint = tint(background, text, 0.38);

    QPalette palette;
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, tint(field, Qt::white, 0.04));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, control);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, control);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, faint);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Light, tint(control, Qt::white, 0.1));
    palette.setColor(QPalette::Midlight, tint(control, Qt::white, 0.05));
    palette.setColor(QPalette::Mid, tint(background, Qt::white, 0x1F / 255.0));
    palette.setColor(QPalette::Dark, background);
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, control);
    return palette;
}

QString PellorScriptRoot::_runFileDialog(QFileDialog::AcceptMode mode, const QString& caption, const QString& start,
                                         const QString& filter)
{
    // A name in a folder that does not exist is refused while the dialog is open; an open
    // dialog only offers files that are there.
    ScriptRootSaveDialog dialog(nullptr, caption, start, filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's own dialog is drawn in the skin's colours; a desktop's own dialog keeps its own.
    dialog.setPalette(dialogPalette());
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QList<QUrl> chosen = dialog.selectedUrls();
    return chosen.isEmpty() ? QString() : chosen.first().toLocalFile();
}

void PellorScriptRoot::setSaveFileName(const QString& propertyPath, const QString& filter, const QString& folder)
{
    // A bare extension is no pattern the dialog can match: ".m3u" shows "*.m3u".
    QString dialogFilter = filter;
    if (!filter.isEmpty() && !filter.contains(QLatin1Char('*'))) {
        const QString extension = scriptRootFilterExtension(filter);
        const int dot = filter.lastIndexOf(QLatin1Char('.'));
        dialogFilter = QLatin1Char('*') + (!extension.isEmpty() ? extension : dot < 0 ? filter : filter.mid(dot));
    }
    m_saveDialog = true;
    m_allKeyboardState.raise();
    m_fileDialogTarget = propertyPath;
    const QString start = _startFolder(folder);
    m_directoryMode = false;
    m_fileDialogFilter = filter;
    const QPointer<PellorScriptRoot> self(this);
    QString result = _runFileDialog(QFileDialog::AcceptSave, QCoreApplication::translate("PellorGUI", "Save File"),
                                    start, dialogFilter);
    // The nested event loop may have run a skin change that took the script root along.
    if (!self)
        return;
    const QString missing = scriptRootMissingFolder(result);
    if (!missing.isEmpty()) {
        qCWarning(lcApp).noquote() << "Nothing chosen:" << scriptRootNoSuchFolderText(missing);
        scriptRootSayNoSuchFolder(nullptr, QCoreApplication::translate("PellorGUI", "Save File"), missing,
                                  dialogPalette());
        result.clear();
    }
    setFileName(result);
}

void PellorScriptRoot::setOpenFileName(const QString& propertyPath, const QString& filter, const QString& folder)
{
    m_saveDialog = false;
    m_allKeyboardState.raise();
    m_fileDialogTarget = propertyPath;
    m_directoryMode = false;
    m_fileDialogFilter = filter;
    const QString start = _startFolder(folder);
    const QPointer<PellorScriptRoot> self(this);
    const QString result =
        _runFileDialog(QFileDialog::AcceptOpen, QCoreApplication::translate("PellorGUI", "Open File"), start, filter);
    if (self)
        setFileName(result);
}

void PellorScriptRoot::textDialogToProperty(const QString& propertyPath, const QString& title)
{
    m_saveDialog = false;
    if (propertyPath.isEmpty())
        return;
    m_allKeyboardState.raise();
    bool accepted = false;
    const QPointer<PellorScriptRoot> self(this);
    const QString text = QInputDialog::getText(nullptr, title, QString(), QLineEdit::Normal, QString(), &accepted);
    if (!self)
        return;
    if (accepted && !text.isEmpty() && m_stateMap.get() != nullptr)
        _writeStringProperty(propertyPath, text);
    m_allKeyboardState.reset();
}

void PellorScriptRoot::setExistingDirectory(const QString& propertyPath, bool modal, bool hasParent, QObject* parent)
{
    // Window-modal in any case: the chooser returns at once and must not leave the skin
    // usable behind it.
    Q_UNUSED(modal);
    m_saveDialog = false;
    m_allKeyboardState.raise();
    m_fileDialogTarget = propertyPath;
    m_directoryMode = true;
    m_fileDialogFilter.clear();
    auto* dialog =
        new QFileDialog(_resolveParentWindow(hasParent, parent), QCoreApplication::translate("PellorGUI", "Open Dir"),
                        _startFolder(QString()), QString());
    // Qt's own dialog accepts a folder only in this mode; in the others it opens it. Set
    // first: it resets the options.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setPalette(dialogPalette());
    connect(dialog, &QFileDialog::fileSelected, this, &PellorScriptRoot::setFileName);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted)
            m_allKeyboardState.reset();
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void PellorScriptRoot::setFileName(const QString& result)
{
    m_allKeyboardState.reset();
    const QString filter = m_fileDialogFilter;
    m_fileDialogFilter.clear();
    if (m_stateMap.get() == nullptr || m_fileDialogTarget.isEmpty() || result.isEmpty())
        return;

    QString name = result;
    if (m_saveDialog && !m_directoryMode && filter.contains(QLatin1Char('.'))) {
        const QString extension = scriptRootFilterExtension(filter);
        if (!extension.isEmpty() && !result.endsWith(extension, Qt::CaseInsensitive))
            name += extension;
    }
    if (m_gui != nullptr) {
        const QFileInfo chosen(result);
        m_gui->setLastUsedFolder(m_directoryMode ? chosen.absoluteFilePath() : chosen.absolutePath());
    }
    const QString target = m_fileDialogTarget;
    m_fileDialogTarget.clear();
    _writeStringProperty(target, name);
}

QString PellorScriptRoot::_startFolder(const QString& folder) const
{
    const QString asked = folder.isEmpty() && m_gui != nullptr ? m_gui->getLastUsedFolder() : folder;
    if (asked.isEmpty() || QFileInfo(asked).isDir())
        return asked;
    // A folder deleted since (the one a deck last loaded from): Qt's dialog would start in
    // the nearest folder above it, which is no place the DJ chose.
    StateMap* map = m_stateMap.get();
    const QByteArray musicPath("/Engine/Locations/MusicPath");
    auto* music = map != nullptr && map->propertyExists(musicPath.constData())
        ? dynamic_cast<StringTranslator*>(map->getProperty(musicPath.constData())->translator())
        : nullptr;
    const QString musicFolder = music != nullptr ? music->string() : QString();
    return !musicFolder.isEmpty() && QFileInfo(musicFolder).isDir() ? musicFolder : QDir::homePath();
}

void PellorScriptRoot::_writeStringProperty(const QString& path, const QString& text)
{
    StateMap* map = m_stateMap.get();
    if (map == nullptr)
        return;
    const zem::refptr<Property> property = map->getProperty(path.toUtf8().constData());
    const State current = property->state();
    if (current.isUnset()) {
        property->replace(StringTranslator::createInitialState(text.toUtf8().toStdString(), false), true);
        return;
    }
    auto* translator = qobject_cast<StringTranslator*>(property->translator());
    if (current.type() != StringTranslator::TypeCode || translator == nullptr) {
        qCDebug(lcApp) << "error: string type expected";
        return;
    }
    translator->setString(text);
}

void PellorScriptRoot::createDialog(const QString& qml, const QString& dialogTitle, bool modal, bool hasParent,
                                    QObject* parent, bool startHidden)
{
    createDialogWithCaller(qml, dialogTitle, modal, hasParent, parent, startHidden, nullptr);
}

void PellorScriptRoot::createDialogWithCaller(const QString& qmlPath, const QString& dialogTitle, bool modal,
                                              bool hasParent, QObject* parent, bool startHidden, QObject* caller)
{
    QWidget* parentWidget = _resolveParentWindow(hasParent, parent);
    const QString path = getFullPathFromQmlFile(qmlPath);
    if (path.isEmpty()) {
        qCDebug(lcApp) << QStringLiteral("Can not create dialog because %1 is missing.").arg(qmlPath);
        return;
    }
    // One dialog per file: asking again brings the open one forward with the new caller.
    for (DeclarativeDialog* dialog : qAsConst(m_dialogs)) {
        if (dialog->qml() != path)
            continue;
        dialog->setCaller(caller);
        dialog->setTitle(dialogTitle);
        if (!startHidden) {
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        }
        qCDebug(lcApp).nospace() << "Opened existing Dialog ... " << path;
        return;
    }

    auto* dialog = new DeclarativeDialog(parentWidget, this, path, modal, dialogTitle, caller, true);
    m_dialogs.append(dialog);
    connect(dialog, &DeclarativeDialog::killMe, this, &PellorScriptRoot::removeDialog);
    if (startHidden) {
        dialog->hide();
    } else {
        setMouseFocusIsValid();
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    qCDebug(lcApp).nospace() << "Created new Dialog ... " << path;
}

void PellorScriptRoot::createSimpleMessageBox(const QString& type, const QString& title, const QString& message,
                                              const QString& qml)
{
    const QList<QKeySequence> keys {
        QKeySequence(QCoreApplication::translate("PellorGUI", "C", "This key is to accept the message box")),
        QKeySequence(QCoreApplication::translate("PellorGUI", "ENTER", "This key is to accept the message box")),
        QKeySequence(QCoreApplication::translate("PellorGUI", "RETURN", "This key is to accept the message box"))};
    const MessageBoxButton close(QCoreApplication::translate("PellorGUI", "Close"), keys, 1);
    createMessageBox(type, title, message, {close}, qml);
}

DeclarativeMessageBox* PellorScriptRoot::createMessageBox(const QString& type, const QString& title,
                                                          const QString& message, QList<MessageBoxButton> buttons,
                                                          const QString& customQml)
{
    const zem::refptr<StateMap> map(m_stateMap.get());
    if (!map)
        return nullptr;
    // The list of boxes belongs to the GUI thread; a caller on another thread reads its
    // length and has the new box listed and shown there by a queued call.
    const bool guiThread = QThread::currentThread() == thread();
    if (type == QLatin1String("Exclusive") && m_messageBoxCount.load(std::memory_order_acquire) > 0)
        return nullptr;
    const QString qml = customQml.isEmpty() ? QStringLiteral("MessageBox.qml") : customQml;
    const QString path = getFullPathFromQmlFile(qml);
    if (path.isEmpty()) {
        qCDebug(lcApp) << QStringLiteral("Can not create message box because %1 is missing.").arg(qml);
        return nullptr;
    }
    qCDebug(lcApp) << "Creating new MessageBox ...";
    if (m_gui == nullptr)
        return nullptr;
    DeclarativeMessageBox* box = m_gui->createMessageBox(nullptr, this, map.get(), path, type, title, message, buttons);
    if (box == nullptr)
        return nullptr;
    if (guiThread) {
        _adoptMessageBox(box);
    } else {
        // Nothing else knows the new box yet, so nothing can delete it before it is listed.
        QMetaObject::invokeMethod(this, "_adoptRequestedMessageBox", Qt::QueuedConnection, Q_ARG(QObject*, box));
    }
    return box;
}

void PellorScriptRoot::_adoptMessageBox(DeclarativeMessageBox* box)
{
    connect(box, &QObject::destroyed, this, &PellorScriptRoot::removeMessageBox);
    m_messageBoxes.append(box);
    m_messageBoxCount.store(m_messageBoxes.size(), std::memory_order_release);
    // One box at a time: the others wait hidden for their turn.
    if (m_messageBoxes.size() == 1)
        box->setVisible(true);
}

void PellorScriptRoot::_adoptRequestedMessageBox(QObject* box)
{
    _adoptMessageBox(static_cast<DeclarativeMessageBox*>(box));
}

void PellorScriptRoot::removeDialog(DeclarativeDialog* dialog)
{
    if (m_dialogs.removeOne(dialog))
        qCDebug(lcApp) << "Successfully removed dialog";
    else
        qCDebug(lcApp) << "Failed to remove dialog";
    _mouseFocusCheckPending();
}

void PellorScriptRoot::removeMessageBox(QObject* messageBox)
{
    m_messageBoxes.removeOne(messageBox);
    m_messageBoxCount.store(m_messageBoxes.size(), std::memory_order_release);
    _mouseFocusCheckPending();
    if (!m_messageBoxes.isEmpty()) {
        if (auto* next = qobject_cast<QWidget*>(m_messageBoxes.first()))
            next->setVisible(true);
    }
}

void PellorScriptRoot::closeAndRemoveDialogs()
{
    // Closing deletes a dialog, which takes it out of the list: walk a copy.
    QList<QPointer<DeclarativeDialog>> open;
    for (DeclarativeDialog* dialog : qAsConst(m_dialogs))
        open.append(dialog);
    for (const QPointer<DeclarativeDialog>& dialog : qAsConst(open)) {
        if (dialog)
            dialog->close();
    }
}

void PellorScriptRoot::closeAndRemoveSplashScreen()
{
    for (DeclarativeDialog* dialog : qAsConst(m_dialogs)) {
        if (dialog->qml().endsWith(QLatin1String("SplashScreen.qml"), Qt::CaseInsensitive)) {
            dialog->close();
            return;
        }
    }
}

bool PellorScriptRoot::canDisplayMessageBox() const
{
    return !getFullPathFromQmlFile(QStringLiteral("MessageBox.qml")).isEmpty();
}

void PellorScriptRoot::setMouseFocusIsValid()
{
    m_mouseFocusCheckPending = false;
    m_mouseFocusTimer.stop();
}

void PellorScriptRoot::setApplicationActivated(bool activated)
{
    if (activated)
        _restartMouseFocusCheck();
    else
        m_mouseFocusTimer.stop();
}

void PellorScriptRoot::_restartMouseFocusCheck()
{
    if (m_mouseFocusCheckPending && !_hasOpenedDialogs())
        m_mouseFocusTimer.start(kScriptRootMouseFocusCheckMs, this);
}

bool PellorScriptRoot::_hasOpenedDialogs() const
{
    if (!m_messageBoxes.isEmpty())
        return true;
    for (DeclarativeDialog* dialog : m_dialogs) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

bool PellorScriptRoot::_mouseHeld() const
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton || QWidget::mouseGrabber() != nullptr)
        return true;
    // A press handed to the scene without the window system knows only the scene.
    PellorDeclarativeView* view = m_gui != nullptr ? m_gui->view() : nullptr;
    QQuickWindow* scene = view != nullptr ? view->quickWindow() : nullptr;
    return scene != nullptr && scene->mouseGrabberItem() != nullptr;
}

void PellorScriptRoot::_mouseFocusCheckPending()
{
    m_mouseFocusCheckPending = true;
    if (!_hasOpenedDialogs())
        m_mouseFocusTimer.start(kScriptRootMouseFocusCheckMs, this);
}

void PellorScriptRoot::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_mouseFocusTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_mouseFocusTimer.stop();
    if (!_hasOpenedDialogs() && m_restoringBox == nullptr && _mouseHeld()) {
        // A modal box now would take the press under way from the control pressed (its click
        // or its drag): the restoring waits until the hand lets go.
        m_mouseFocusTimer.start(kScriptRootMouseFocusCheckMs, this);
        return;
    }
    m_mouseFocusCheckPending = false;
    if (_hasOpenedDialogs() || m_restoringBox != nullptr)
        return;
    // The main window has the focus back already: a box would only block the next click.
    if (m_gui != nullptr && m_gui->isActiveWindow())
        return;
    // A window that went away leaves the mouse focus nowhere until an application window
    // is activated again: a modal box nobody can see, up for a moment, brings it back.
    const QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Information, QString(), tr("Restoring Zorvane"), QMessageBox::NoButton, m_gui,
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::FramelessWindowHint);
    box->setModal(true);
    box->setStandardButtons(QMessageBox::NoButton);
    box->move(-2000, 0);
    box->resize(0, 0);
    m_restoringBox = box;
    QTimer::singleShot(kScriptRootRestoringBoxMs, this, &PellorScriptRoot::_closeRestoringMouseFocusMessageBox);
    const QPointer<PellorScriptRoot> self(this);
    box->exec();
    if (self)
        m_restoringBox = nullptr;
    delete box;
}

void PellorScriptRoot::_closeRestoringMouseFocusMessageBox()
{
    if (m_restoringBox != nullptr)
        m_restoringBox->accept();
}
