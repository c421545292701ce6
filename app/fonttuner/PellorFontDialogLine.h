/*
 * Lays out one font line as two rows above a dividing rule, inside a widget the caller supplies.
 * setupUi creates the widgets and layouts, then calls retranslateUi for the visible texts. The
 * caller connects the buttons and fills the two text fields through the public pointers.
 */
#pragma once
// The form of one line of the font tuner: the path, the font text and its two buttons.
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

/** Builds the widgets of one font line into a plain widget; the widgets belong to it. */
class Ui_PellorFontDialogLine
{
public:
    // These pointers are null until setupUi has run, and can be used only as long as the widget
    // passed to it exists.
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* staticPathLabel = nullptr;
    QLineEdit* pathLineEdit = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* staticFontLabel = nullptr;
    QLineEdit* fontLineEdit = nullptr;
    QToolButton* browseButton = nullptr;
    QToolButton* applyButton = nullptr;
    QFrame* line = nullptr;

    // Call once per widget: a second call would create a second set of children and overwrite the
    // pointers to the first.
    void setupUi(QWidget* lineWidget)
    {
        // A name the caller has already given is kept.
        if (lineWidget->objectName().isEmpty())
            lineWidget->setObjectName(QStringLiteral("PellorFontDialogLine"));
        lineWidget->resize(357, 51);
        // Passing the widget installs this layout on it. The two row layouts are made without a
        // parent and get theirs through addLayout.
        verticalLayout = new QVBoxLayout(lineWidget);
        verticalLayout->setSpacing(2);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        staticPathLabel = new QLabel(lineWidget);
        staticPathLabel->setObjectName(QStringLiteral("staticPathLabel"));
        horizontalLayout->addWidget(staticPathLabel);
        pathLineEdit = new QLineEdit(lineWidget);
        pathLineEdit->setObjectName(QStringLiteral("pathLineEdit"));
        pathLineEdit->setFrame(false);
        // The path shows which property the line edits; it can be selected and copied, but typing
        // does not change it.
        pathLineEdit->setReadOnly(true);
        horizontalLayout->addWidget(pathLineEdit);
        verticalLayout->addLayout(horizontalLayout);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        staticFontLabel = new QLabel(lineWidget);
        staticFontLabel->setObjectName(QStringLiteral("staticFontLabel"));
        horizontalLayout_2->addWidget(staticFontLabel);
        fontLineEdit = new QLineEdit(lineWidget);
        fontLineEdit->setObjectName(QStringLiteral("fontLineEdit"));
        fontLineEdit->setFrame(false);
        horizontalLayout_2->addWidget(fontLineEdit);
        browseButton = new QToolButton(lineWidget);
        browseButton->setObjectName(QStringLiteral("browseButton"));
        horizontalLayout_2->addWidget(browseButton);
        applyButton = new QToolButton(lineWidget);
        applyButton->setObjectName(QStringLiteral("applyButton"));
        horizontalLayout_2->addWidget(applyButton);
        verticalLayout->addLayout(horizontalLayout_2);

        line = new QFrame(lineWidget);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        verticalLayout->addWidget(line);

        // Has to come after the widgets are created, since it uses the label and button pointers.
        retranslateUi(lineWidget);
        // Looks for slots on lineWidget named after its children, which is why the object names
        // are set first. A plain QWidget has no such slots, so the buttons do nothing until the
        // caller connects them.
        QMetaObject::connectSlotsByName(lineWidget);
    }

    // Sets only the fixed texts, so it can be called again after a change of language without
    // touching the path or the font text.
    void retranslateUi(QWidget* lineWidget)
    {
        lineWidget->setWindowTitle(QCoreApplication::translate("PellorFontDialogLine", "Form"));
        staticPathLabel->setText(QCoreApplication::translate("PellorFontDialogLine", "Path:"));
        staticFontLabel->setText(QCoreApplication::translate("PellorFontDialogLine", "Font:"));
        browseButton->setText(QCoreApplication::translate("PellorFontDialogLine", "..."));
        applyButton->setText(QCoreApplication::translate("PellorFontDialogLine", "Apply"));
    }
};
