/*
 * Creates the widgets and layouts of the form, names them, and then sets the visible texts. The
 * members are only pointers into a Qt object tree rooted at the window, which deletes them, so
 * they must not be used after the window has gone.
 */
#pragma once
// The form of the property pipe window.
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSpacerItem>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

/** Builds the pipe window's widgets: a tool bar frame with the "Record" button over a frame
    holding the table. */
class Ui_PipeDebugWindow
{
public:
    // Null until setupUi() has run, like the other members.
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QToolButton* record = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QFrame* table = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QTableView* tableView = nullptr;

    void setupUi(QWidget* window)
    {
        // A name the caller gave the window beforehand is kept.
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("PipeDebugWindow"));
        window->resize(531, 653);
        // Constructing a layout on a widget installs it there, so no setLayout() call is needed.
        verticalLayout = new QVBoxLayout(window);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        frame = new QFrame(window);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        horizontalLayout = new QHBoxLayout(frame);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        record = new QToolButton(frame);
        record->setObjectName(QStringLiteral("record"));
        horizontalLayout->addWidget(record);
        // Expanding lets the spacer take the spare width, which keeps the button at the left. It
        // may also shrink below its hint of 920, so it does not force the 531 wide window to grow.
        horizontalSpacer = new QSpacerItem(920, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);
        verticalLayout->addWidget(frame);

        table = new QFrame(window);
        table->setObjectName(QStringLiteral("table"));
        table->setFrameShape(QFrame::StyledPanel);
        table->setFrameShadow(QFrame::Raised);
        horizontalLayout_2 = new QHBoxLayout(table);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        tableView = new QTableView(table);
        tableView->setObjectName(QStringLiteral("tableView"));
        horizontalLayout_2->addWidget(tableView);
        verticalLayout->addWidget(table);

        // The texts need the button to exist, so this follows the construction.
        retranslateUi(window);
        // Looks children up by object name, so it must run after they are all created and named.
        QMetaObject::connectSlotsByName(window);
    }

    // Touches only texts, so it can be called again after a language change.
    void retranslateUi(QWidget* window)
    {
        window->setWindowTitle(QCoreApplication::translate("PipeDebugWindow", "Form"));
        record->setText(QCoreApplication::translate("PipeDebugWindow", "Record"));
    }
};
