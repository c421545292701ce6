#include "app/script/PellorScriptRoot.h"

#include "app/AppLog.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/QObjColorProperty.h"
#include "app/qml/QObjProperty.h"
#include "app/splash/ProgramVersion.h"
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/utils/Utils.h"
#include "foundation/utils/zemUtils.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

namespace {

const char* const kLearnActionCurrentIdPath = "/Engine/AssignmentLearner/LearnActionCurrentId";
const char* const kLearnPathPath = "/Engine/AssignmentLearner/LearnPath";
const char* const kLearnPathOnlyContValuePath = "/Engine/AssignmentLearner/LearnPathOnlyContValue";
const char* const kLearnPathOnlyOnOffValuePath = "/Engine/AssignmentLearner/LearnPathOnlyOnOffValue";
const char* const kLearnPathShiftPath = "/Engine/AssignmentLearner/LearnPathShift";
const char* const kLearnPathOutputPath = "/Engine/AssignmentLearner/LearnPathOutput";
const char* const kLearnButtonTypePath = "/Engine/AssignmentLearner/LearnButtonType";
const char* const kBrowserCurrentViewPath = "/Engine/Browser/CurrentView";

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
}

PellorScriptRoot::~PellorScriptRoot()
{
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
