#pragma once
// Fuzz target: the assignment elements of the mapping files. Each element of the
// input document is read into a fresh MIDI input and a fresh MIDI output assignment
// (a few messages then reach the input), written, and the written element read and
// written again: after one writing the element must be stable.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/base/ControllerStates.h"
#include "foundation/base/refptr.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomNodeList>
#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace fuzztargets {

/** What reading the elements of one input ended with. */
struct AssignmentElementsOutcome
{
    int elements = 0;
    /** Every element written once read back into an assignment that wrote it again
        unchanged (attributes and conditions). */
    bool stable = true;
};

/** An element's attributes and its conditions' names and states. */
inline std::pair<std::map<QString, QString>, std::vector<QString>> assignmentElementContent(const QDomElement& e)
{
    std::map<QString, QString> attributes;
    const QDomNamedNodeMap all = e.attributes();
    for (int i = 0; i < all.count(); ++i)
        attributes[all.item(i).nodeName()] = all.item(i).nodeValue();
    std::vector<QString> conditions;
    const QDomNodeList children = e.elementsByTagName(QStringLiteral("Condition"));
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement c = children.item(i).toElement();
        conditions.push_back(c.attribute(QStringLiteral("Name")) + QLatin1Char('=')
                             + c.attribute(QStringLiteral("Value")));
    }
    return {attributes, conditions};
}

/** Reads element into a fresh assignment made by make(number), writes it into a new
    element of document and returns that. */
template <typename Make>
QDomElement assignmentElementRewritten(QDomDocument& document, const QDomElement& element, Make make, int number)
{
    auto assignment = make(number);
    assignment->createAssignmentFromXML(element);
    QDomElement written = document.createElement(QStringLiteral("Written"));
    document.appendChild(written);
    assignment->createXMLFromAssignment(&written);
    return written;
}

inline AssignmentElementsOutcome runAssignmentElements(const QByteArray& bytes)
{
    AssignmentElementsOutcome outcome;
    QDomDocument input;
    if (!input.setContent(bytes))
        return outcome;

    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
    controls::registerControlState(map.get(), "Shift", "Released,Pressed");
    controls::registerControlState(map.get(), "Alt", "Released,Pressed");
    controls::registerControlState(map.get(), "User5--3States", "State A,State B,State C");

    const auto makeInput = [&](int number) {
        return std::make_unique<MIDIInputAssignment>(1, number, QStringLiteral("Fuzz"), map.get(), nullptr, nullptr);
    };
    const auto makeOutput = [&](int number) {
        return std::make_unique<MIDIOutputAssignment>(2, number, QStringLiteral("Fuzz"), map.get(), nullptr, nullptr);
    };

    // The root itself and every element below it, at most a few hundred.
    std::vector<QDomElement> elements {input.documentElement()};
    const QDomNodeList all = input.documentElement().elementsByTagName(QStringLiteral("*"));
    for (int i = 0; i < all.count() && elements.size() < 256; ++i)
        elements.push_back(all.item(i).toElement());

    int number = 1;
    for (const QDomElement& element : elements) {
        ++outcome.elements;
        {
            // Whatever the element set, the message entries stay within their types.
            auto a = makeInput(number++);
            a->createAssignmentFromXML(element);
            for (int channel : {0, 15}) {
                a->noteOn(channel, 60, 100, 1.0);
                a->noteOff(channel, 60, 0, 1.1);
                a->controlChange(channel, 7, 64, 1.2);
                a->controlChange(channel, 39, 1, 1.2);
                a->pitchBend(channel, 0.5f, 1.3);
            }
        }
        QDomDocument scratch;
        const auto check = [&](auto make) {
            const QDomElement once = assignmentElementRewritten(scratch, element, make, number++);
            const QDomElement twice = assignmentElementRewritten(scratch, once, make, number++);
            const QDomElement thrice = assignmentElementRewritten(scratch, twice, make, number++);
            outcome.stable = outcome.stable && assignmentElementContent(twice) == assignmentElementContent(thrice);
        };
        check(makeInput);
        check(makeOutput);
    }
    return outcome;
}

} // namespace fuzztargets
