/*
 * Turns a property path into words by cutting it at its slashes, dropping the nodes that tell a
 * reader nothing and breaking the remaining parts at their capitals. ControlNames::of() leads: a
 * snapshot's switch goes to snapshotName(), which looks the id up in the map, while other paths
 * pass part by part through shownName() to controlWords(). Only the snapshot branch reads the map;
 * the rest is plain text work.
 */
#include "controllers/devices/ControlNames.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Indexed by the deck number less one, so "2" gives "B". The patterns that feed it admit only 1 to
// 4, which keeps at() in range.
const QString kDeckLetters = QStringLiteral("ABCD");

/** "EqHigh" reads "Eq High", "FXRack" "FX Rack", "Deck2" inside a name "Deck B". */
QString controlWords(QString text)
{
    static const QRegularExpression deck(QStringLiteral("Deck([1-4])"));
    static const QRegularExpression lowerThenUpper(QStringLiteral("([a-z])([A-Z0-9])"));
    static const QRegularExpression capitalsThenWord(QStringLiteral("([A-Z]+)([A-Z][a-z])"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QRegularExpressionMatch match;
    // Each pass puts a letter where the digit was, so the same spot cannot match again and the
    // loop ends. "LeftDeckSwitchAtDeck1" becomes "LeftDeckSwitchAt Deck A " and, after the steps
    // below, "Left Deck Switch At Deck A".
    while ((match = deck.match(text)).hasMatch())
        text.replace(match.capturedStart(), match.capturedLength(),
                     QStringLiteral(" Deck %1 ").arg(kDeckLetters.at(match.captured(1).toInt() - 1)));
    text.replace(lowerThenUpper, QStringLiteral("\\1 \\2"));
    text.replace(capitalsThenWord, QStringLiteral("\\1 \\2"));
    // Runs after the other steps because the deck step pads with blanks on both sides.
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

/** Controls named as their buttons are: the deck's switch that locks key and tempo
    together is the key lock a DJ sees. */
QString shownName(const QString& part)
{
    if (part == QLatin1String("KeyTempoLock"))
        return QStringLiteral("Key Lock");
    return controlWords(part);
}

QString snapshotName(StateMap* map, const QString& id)
{
    if (map == nullptr)
        return QStringLiteral("a snapshot");
    // A missing property or one without a translator reads as empty text, which later counts as
    // unnamed.
    auto text = [map](const QString& path) -> QString {
        const QByteArray bytes = path.toUtf8();
        if (!map->propertyExists(bytes.constData()))
            return QString();
        return map->getProperty(bytes.constData())->translator() != nullptr
            ? map->getProperty(bytes.constData())->translator()->string()
            : QString();
    };
    QStringList children;
    if (map->propertyExists("/Engine/Snapshots/List/children"))
        if (auto* list =
                dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/Snapshots/List/children")->translator()))
            children = list->children();
    // The position is zero-based and shown plus one: the id found at 3 reads "Snapshot 4".
    const int at = children.indexOf(id);
    if (at < 0)
        return QStringLiteral("a deleted snapshot");
    const QString name = text(QStringLiteral("/Engine/Snapshots/List/%1/Name").arg(id));
    // "New Snapshot" counts as no name, so such a snapshot shows its number alone.
    const bool named = !name.isEmpty() && name != QLatin1String("New Snapshot");
    return QStringLiteral("Snapshot %1").arg(at + 1) + (named ? QLatin1Char(' ') + name : QString());
}

} // namespace

namespace ControlNames {

QString of(StateMap* map, const QString& path)
{
    if (path.isEmpty())
        return QString();
    static const QRegularExpression snapshot(QStringLiteral("^/Engine/Snapshots/List/([^/]+)/Active$"));
    const QRegularExpressionMatch isSnapshot = snapshot.match(path);
    if (isSnapshot.hasMatch())
        return snapshotName(map, isSnapshot.captured(1));

    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first() == QLatin1String("Engine"))
        parts.removeFirst();
    QStringList shown;
    static const QRegularExpression deckNode(QStringLiteral("^Deck([1-4])$"));
    // "/Engine" alone leaves no parts, and first() must not be called on an empty list; the
    // default match simply has no match.
    const QRegularExpressionMatch deck = parts.isEmpty() ? QRegularExpressionMatch() : deckNode.match(parts.first());
    if (deck.hasMatch()) {
        shown << QStringLiteral("Deck %1").arg(kDeckLetters.at(deck.captured(1).toInt() - 1));
        parts.removeFirst();
        // The deck's own node and its mixer channel add nothing a DJ reads.
        if (parts.size() > 1 && (parts.first() == QLatin1String("Deck") || parts.first() == QLatin1String("Mixer")))
            parts.removeFirst();
    } else if (parts.size() > 1 && parts.first() == QLatin1String("Master")) {
        parts.removeFirst();
    } else if (parts.size() > 1 && parts.first() == QLatin1String("Browser")) {
        shown << QStringLiteral("Library");
        parts.removeFirst();
    }
    for (const QString& part : qAsConst(parts))
        shown << shownName(part);
    return shown.join(QLatin1Char(' '));
}

} // namespace ControlNames
