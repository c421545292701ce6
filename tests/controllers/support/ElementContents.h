#pragma once
// What a mapping-file element and an assignment hold, as plain values tests compare.
#include "controllers/assignments/Assignment.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomNodeList>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace controllerstest {

using Attributes = std::map<std::string, std::string>;
using Conditions = std::vector<std::pair<std::string, std::string>>;

/** Qt's DOM keeps attributes in a hash: compare them as a set. */
inline Attributes attributesOf(const QDomElement& element)
{
    Attributes result;
    const QDomNamedNodeMap all = element.attributes();
    for (int i = 0; i < all.count(); ++i)
        result[all.item(i).nodeName().toStdString()] = all.item(i).nodeValue().toStdString();
    return result;
}

/** The assignment's conditions, name and state, in list order. */
inline Conditions conditionsOf(Assignment& a)
{
    Conditions result;
    for (AssignmentCondition* c : *a.getConditionList())
        result.emplace_back(c->getName().toStdString(), c->getValidState().toStdString());
    return result;
}

/** The "Condition" children of an element, name and value, in document order. */
inline Conditions writtenConditions(const QDomElement& element)
{
    Conditions result;
    const QDomNodeList children = element.elementsByTagName("Condition");
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement c = children.item(i).toElement();
        result.emplace_back(c.attribute("Name").toStdString(), c.attribute("Value").toStdString());
    }
    return result;
}

/** The documents of element tests: parsed ones live as long as their holder; written
    elements go into one output document. */
class ElementDocuments
{
public:
    /** xml's document element. */
    QDomElement parse(const QString& xml)
    {
        m_inputs.emplace_back();
        QString problem;
        EXPECT_TRUE(m_inputs.back().setContent(xml, &problem)) << problem.toStdString();
        return m_inputs.back().documentElement();
    }
    /** A new element named tag in the output document. */
    QDomElement newElement(const QString& tag)
    {
        QDomElement e = m_output.createElement(tag);
        m_output.appendChild(e);
        return e;
    }
    /** a read from an element tag with attributes alone. */
    template <typename A>
    void read(A& a, const QString& tag, const QString& attributes)
    {
        a.createAssignmentFromXML(parse("<" + tag + " " + attributes + "/>"));
    }
    /** a written into a new element tag. */
    template <typename A>
    QDomElement write(A& a, const QString& tag)
    {
        QDomElement e = newElement(tag);
        a.createXMLFromAssignment(&e);
        return e;
    }
    QDomDocument& output() { return m_output; }

private:
    std::vector<QDomDocument> m_inputs;
    QDomDocument m_output;
};

} // namespace controllerstest
