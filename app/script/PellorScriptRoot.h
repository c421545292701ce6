#pragma once
// The object every QML file of a skin sees as "Pellor".
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

class PellorFontProperty;
class PellorGUI;
class QObjColorProperty;
class QObjProperty;
class WaveformSampler;
class WaveformViewControl;

/** What the script root needs of the skin's library browser item. */
class IScriptBrowserItem
{
public:
    virtual ~IScriptBrowserItem() = default;
    /** The item's rectangle in the main view's widget coordinates; a null rectangle while
        the item is not inside that view. */
    virtual QRect browserRect() const = 0;
};

/**
    The skins' way into the program: typed wrappers of the property tree, scripted properties
    under "/GUI/Scripted/", learn requests, the per-deck waveform stores, the tool tip and a
    few debug values.

    One per main window, made by it before the skin is loaded and living as long as it. The
    state map is held weakly: during shutdown it may be gone, and every call that needs the
    tree checks first. One wrapper exists per property and kind; every caller gets the same
    object, a child of the script root that lives until the script root goes (QML never owns
    it). Call everything on the GUI thread.
*/
class PellorScriptRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString toolTip READ getToolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(QPoint toolTipPos READ getToolTipPos WRITE setToolTipPos NOTIFY toolTipChanged)
    Q_PROPERTY(bool pellorReady READ pellorReady NOTIFY pellorReadyChanged)

public:
    /** Keeps map weakly and control strongly (whose waveform stores are parented to the
        script root from now on); gui is not owned and may be null in tests that need no
        scripted properties and no tool-tip position. Fetches the learn properties and
        "/Engine/Browser/CurrentView" (created when missing). */
    PellorScriptRoot(StateMap* map, PellorGUI* gui, WaveformViewControl* control);
    ~PellorScriptRoot() override;
    PellorScriptRoot(const PellorScriptRoot&) = delete;
    PellorScriptRoot& operator=(const PellorScriptRoot&) = delete;

    /** path with "_mac" appended: where a font's variant for this platform lives. */
    static QString platformSpecificPropertyPath(const QString& path);

    /** Remembers the skin's browser item (not owned), or forgets it. */
    void registerBrowser(IScriptBrowserItem* browser);
    void unregisterBrowser();
    /** The registered browser item, null while the skin has none. */
    IScriptBrowserItem* browser() const { return m_browser; }

    /** The application's state map, null once it is gone. */
    StateMap* stateMap() const { return m_stateMap.get(); }
    /** The main window, which may be null. */
    PellorGUI* gui() const { return m_gui; }

    void setToolTip(const QString& text);
    QString getToolTip() const { return m_toolTip; }
    void setToolTipPos(const QPoint& point);
    /** The mouse cursor in the main window's coordinates (not the stored point); the
        cursor's screen position without a main window. */
    QPoint getToolTipPos() const;
    bool pellorReady() const { return m_ready; }
    /** Turns pellorReady on, once. */
    void setPellorBrowserReady();

public slots:
    /** Logs the text as a debug message, in double quotes. */
    void addToEventLog(const QString& logText);
    /** Registers the property "/GUI/Scripted/<name>" with the initial value of type, persistent
        when asked; a name with "/" or a type the map cannot build is refused (logged, false). */
    bool createProperty(const QString& name, bool persistent, int type);
    /** The wrapper of the property at path; null for a path not beginning with "/" or once the
        map is gone. */
    QObjProperty* getProperty(const QString& path);
    /** The colour wrapper of the property at path (any non-empty path); null once the map is
        gone. */
    QObjColorProperty* getColorProperty(const QString& path);
    /** The font wrapper of the property at path; null (logged) once the map is gone. */
    PellorFontProperty* getFontProperty(const QString& path);
    /** The font wrapper of platformSpecificPropertyPath(path). */
    PellorFontProperty* getPlatformFontProperty(const QString& path);

    /** Saves the browser's current view and selects view 0. */
    void grabCurrentView();
    /** Selects the view saved by grabCurrentView() again (view 0 without one). */
    void releaseCurrentView();

    /** Asks learn mode to learn an assignment for path; returns the request's id (1, 2, ...)
        or -1 while another request is under way. allowedTypes 1 learns continuous values
        only, 2 on/off values only; buttonType indexes "Normal,Inc,Dec,IncDecViaShift,
        DecIncViaShift". */
    int learn(const QString& path, const QString& shiftPath, const QString& statePath, int allowedTypes,
              int buttonType);
    /** Ends the learn request under way. */
    void stopLearning();

    /** The waveform store of deck index. */
    WaveformSampler* getSampler(int index);
    /** The control given at construction. */
    WaveformViewControl* waveformViewControl() const;

    /** The program's version text. */
    QString version() const;
    /** Stores value under name and emits debugValueChanged(). */
    void setDebugValue(const QString& name, const QString& value);
    /** The value stored under name, or "not set". */
    QString debugValue(const QString& name) const;

    /** color made darker (bright colours) or lighter by amount, 1.2 meaning 120 %. */
    QColor hoverColor(const QColor& color, float amount) const;
    /** str shortened step by step until it fits availableSpace pixels in font, or until no
        further step is left. */
    QString abbreviate(const QString& str, int availableSpace, const QFont& font) const;

protected slots:
    /** The UTF-8 text of the local file of url, or "Couldn't find <path>". */
    QString getTextFromFile(const QUrl& url) const;
    /** Grabs the primary screen, saves it as "screenshot.png" in the user application folder
        (a failed save is ignored) and returns it. */
    QPixmap getScreenShot();

signals:
    /** For skins; nothing in the program emits it. */
    void closeAllPopups();
    void debugValueChanged();
    void toolTipChanged();
    void pellorReadyChanged();

private:
    zem::refptr<Property> _learnProperty(const char* path) const;
    void _setLearnText(const zem::refptr<Property>& property, const QString& text);
    PellorFontProperty* _fontProperty(const QString& path, const char* caller);

    QMap<QString, QString> m_debugValues;
    zem::weakptr<StateMap> m_stateMap;
    PellorGUI* m_gui = nullptr;
    QString m_toolTip;
    QPoint m_toolTipPos;
    zem::refptr<WaveformViewControl> m_waveformViewControl;
    zem::refptr<Property> m_learnActionCurrentId;
    zem::refptr<Property> m_learnPath;
    zem::refptr<Property> m_learnPathOnlyContValue;
    zem::refptr<Property> m_learnPathOnlyOnOffValue;
    zem::refptr<Property> m_learnPathShift;
    zem::refptr<Property> m_learnPathOutput;
    zem::refptr<Property> m_learnButtonType;
    int m_learnCounter = 0;
    bool m_learning = false;
    QHash<Property*, QObjColorProperty*> m_colorProperties;
    QHash<Property*, QObjProperty*> m_properties;
    QHash<Property*, PellorFontProperty*> m_fontProperties;
    IScriptBrowserItem* m_browser = nullptr;
    zem::refptr<Property> m_currentView;
    int m_savedView = 0;
    bool m_ready = false;
};
