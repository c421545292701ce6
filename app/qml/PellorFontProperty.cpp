/*
 * Turns the text of an observed property into a QFont and keeps the result for QML to read. A
 * change enters at stateChanged(), which gets onto the wrapper's thread if need be, has readFont()
 * parse the text anew and then emits fontChanged(). The two parse methods at the end work on their
 * argument alone and touch neither the property nor the kept font.
 */
#include "app/qml/PellorFontProperty.h"

#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

const char* const kFontWeightLightString = "Light";
const char* const kFontWeightNormalString = "Normal";
const char* const kFontWeightDemiBoldString = "DemiBold";
const char* const kFontWeightBoldString = "Bold";
const char* const kFontWeightBlackString = "Black";

PellorFontProperty::PellorFontProperty() = default;

PellorFontProperty::PellorFontProperty(const zem::refptr<Property>& property, QObject* parent)
    : QObject(parent)
    , m_property(property)
{
    if (m_property)
        m_property->addObserver(this);
    readFont();
}

PellorFontProperty::~PellorFontProperty()
{
    if (m_property)
        m_property->removeObserver(this);
}

void PellorFontProperty::stateChanged(Property* changed)
{
    if (!m_property || changed != m_property.get())
        return;
    if (QThread::currentThread() == thread()) {
        readFont();
        emit fontChanged();
        return;
    }
    // A burst of changes from other threads posts one call: five changes before the event loop
    // gets to it give one reading and one fontChanged().
    if (m_pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the reading, so that a change arriving during it posts a new call;
            // cleared afterwards, that change could be missed.
            m_pending = false;
            readFont();
            emit fontChanged();
        },
        Qt::QueuedConnection);
}

QFont PellorFontProperty::fontFromText(const QString& text)
{
    QFont font;
    // No text is the default font; QFont::fromString would warn of an invalid description.
    if (text.isEmpty())
        return font;
    // QFont::fromString would take an eleventh field as a style name: here it is the stretch.
    int tenthComma = -1;
    // Finds the comma that ends the tenth field. In "Arial,12,-1,5,50,0,0,0,0,0,150" it is the one
    // before 150: fromString gets the ten fields ahead of it and the stretch becomes 150. With
    // fewer than ten commas the whole text goes to fromString.
    for (int i = 0; i < 10; ++i) {
        tenthComma = text.indexOf(QLatin1Char(','), tenthComma + 1);
        if (tenthComma < 0)
            break;
    }
    font.fromString(tenthComma < 0 ? text : text.left(tenthComma));
    if (tenthComma >= 0) {
        const QString stretch = text.mid(tenthComma + 1).section(QLatin1Char(','), 0, 0);
        // A field that is no number counts as 0, and 1200 is cut to 1000.
        font.setStretch(std::clamp(stretch.toInt(nullptr, 10), 0, 1000));
    }
    return font;
}

void PellorFontProperty::readFont()
{
    // Without a text value the font goes back to the default rather than keeping the last one
    // read.
    Translator* translator = m_property ? m_property->translator() : nullptr;
    if (translator == nullptr || m_property->state().type() != StringTranslator::TypeCode)
        m_currentFont = QFont();
    else
        m_currentFont = fontFromText(translator->string());
}

int PellorFontProperty::parseFontWeightString(const QString& text) const
{
    const struct
    {
        const char* name;
        QFont::Weight weight;
    } names[] = {{kFontWeightLightString, QFont::Light},
                 {kFontWeightNormalString, QFont::Normal},
                 {kFontWeightDemiBoldString, QFont::DemiBold},
                 {kFontWeightBoldString, QFont::Bold},
                 {kFontWeightBlackString, QFont::Black}};
    for (const auto& entry : names) {
        if (text == QLatin1String(entry.name))
            return entry.weight;
    }
    // toInt gives 0 on failure too, so the flag tells "abc" (-1) from "0" (0). "63" gives 63 and
    // "101" gives -1.
    bool number = false;
    const int weight = text.toInt(&number, 10);
    return number && weight >= 0 && weight <= 100 ? weight : -1;
}

// Blank text also gives an empty list, so a caller cannot tell it from malformed quoting by the
// result.
QStringList PellorFontProperty::parseQuotedString(const QString& text) const
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool inQuote = false;
    // True from a closing quote until the next white space; it is what rejects "a"b and "a""b",
    // while ab"c d" gives the one word abc d.
    bool justClosed = false;
    for (const QChar c : text) {
        if (inQuote) {
            if (c == QLatin1Char('"')) {
                inQuote = false;
                justClosed = true;
                // A closed quote ends its word, kept even when empty.
                words.append(word);
                word.clear();
                inWord = false;
            } else {
                word.append(c);
            }
            continue;
        }
        if (c.isSpace()) {
            justClosed = false;
            if (inWord) {
                words.append(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        if (justClosed)
            return QStringList();
        if (c == QLatin1Char('"')) {
            inQuote = true;
            inWord = true;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (inQuote)
        return QStringList();
    // Adds a last word that no white space ended; a quoted one was added at its closing quote,
    // which cleared inWord.
    if (inWord)
        words.append(word);
    return words;
}
