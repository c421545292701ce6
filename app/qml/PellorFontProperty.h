#pragma once
// A text property read as a font.
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

/**
    Shows a text property in QFont::toString() form as a font: the first ten fields go to
    QFont::fromString and an eleventh, when there is one, is the stretch (clamped to 0 to
    1000). A property that holds no text reads as the default font.

    Changes made on another thread reach fontChanged() through a queued call to the
    wrapper's thread.
*/
class PellorFontProperty : public QObject, public Property::Observer
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ font NOTIFY fontChanged)

public:
    /** No property: the default font. */
    PellorFontProperty();
    /** Keeps and observes property, then reads its font. */
    explicit PellorFontProperty(const zem::refptr<Property>& property, QObject* parent = nullptr);
    ~PellorFontProperty() override;

    void stateChanged(Property* property) override;

    QFont font() const { return m_currentFont; }

    /** The font a text reads as, by the wrapper's rules. */
    static QFont fontFromText(const QString& text);

    /** "Light" 25, "Normal" 50, "DemiBold" 63, "Bold" 75, "Black" 87 (exact case), else a
        decimal weight from 0 to 100; -1 for anything else. */
    int parseFontWeightString(const QString& text) const;
    /** Words split at white space, a double-quoted part (white space allowed) joining the
        word it is in; empty when a quote is left open or a closing quote is followed
        directly by something other than white space. */
    QStringList parseQuotedString(const QString& text) const;

signals:
    void fontChanged();

private:
    void readFont();

    zem::refptr<Property> m_property;
    QFont m_currentFont;
    std::atomic<bool> m_pending {false};
};

/** The weight names a font text may give. */
extern const char* const kFontWeightLightString;
extern const char* const kFontWeightNormalString;
extern const char* const kFontWeightDemiBoldString;
extern const char* const kFontWeightBoldString;
extern const char* const kFontWeightBlackString;
