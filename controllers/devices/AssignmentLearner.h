#pragma once
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"

#include <QString>

class AssignmentOperator;

/**
    The node "AssignmentLearner" below its parent, through which the GUI asks
    the controller devices to learn a control. For now it only stands where
    the devices keep their counted reference to it, keeps the operator the
    handler gives it and hears the handler's requests; learning comes later.
*/
class AssignmentLearner : public PellorNode
{
public:
    /** The node below parent, with no engine listener. */
    AssignmentLearner(zem::Node* parent, StateMap* map);
    ~AssignmentLearner() override;

    /** Keeps a counted reference to the operator, replacing any earlier one. */
    void setAssignmentOperator(AssignmentOperator* assignmentOperator);
    AssignmentOperator* assignmentOperator() const { return m_operator.get(); }

    /** Ends learning. Virtual so that the handler's calls can be heard before
        learning exists. */
    virtual void stopLearning();
    /** The property at path was deleted. Virtual as stopLearning(). */
    virtual void propertyDeleted(QString path);

private:
    zem::refptr<AssignmentOperator> m_operator;
};
